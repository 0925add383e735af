# Installs the build into a scratch prefix and checks the layout that the launcher and the desktop
# rely on. Run by ctest with -DBAU, -DZIEL, -DAPP_ID, -DPAKET, -DBIN and -DDATEN.
file(REMOVE_RECURSE ${ZIEL})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BAU} --prefix ${ZIEL}
  RESULT_VARIABLE ergebnis OUTPUT_VARIABLE ausgabe ERROR_VARIABLE ausgabe)
if(NOT ergebnis EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${ausgabe}")
endif()

set(paket ${ZIEL}/${PAKET})
foreach(datei
    ${paket}/wivonote
    ${paket}/wivonote-kern-x64
    ${paket}/ui/index.html
    ${ZIEL}/${DATEN}/applications/${APP_ID}.desktop
    ${ZIEL}/${DATEN}/metainfo/${APP_ID}.metainfo.xml
    ${ZIEL}/${DATEN}/icons/hicolor/scalable/apps/${APP_ID}.svg)
  if(NOT EXISTS ${datei})
    message(FATAL_ERROR "not installed: ${datei}")
  endif()
endforeach()

foreach(programm wivonote wivonote-kern-x64)
  execute_process(COMMAND test -x ${paket}/${programm} RESULT_VARIABLE ausfuehrbar)
  if(NOT ausfuehrbar EQUAL 0)
    message(FATAL_ERROR "not executable: ${paket}/${programm}")
  endif()
endforeach()

# The launcher must lead to the packaged host, and must do so relatively: the host looks for its
# core and page beside the file it was started from after links are resolved.
set(starter ${ZIEL}/${BIN}/wivonote)
if(NOT IS_SYMLINK ${starter})
  message(FATAL_ERROR "the launcher is not a link: ${starter}")
endif()
file(READ_SYMLINK ${starter} verweis)
if(IS_ABSOLUTE "${verweis}")
  message(FATAL_ERROR "the launcher points to an absolute path: ${verweis}")
endif()
file(REAL_PATH ${starter} echt)
file(REAL_PATH ${paket}/wivonote erwartet)
if(NOT echt STREQUAL erwartet)
  message(FATAL_ERROR "the launcher leads to ${echt}, not to ${erwartet}")
endif()

file(READ ${ZIEL}/${DATEN}/applications/${APP_ID}.desktop eintrag)
foreach(zeile "Exec=wivonote %F" "Icon=${APP_ID}" "StartupWMClass=${APP_ID}"
    "MimeType=text/markdown;")
  string(FIND "${eintrag}" "${zeile}" stelle)
  if(stelle EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks \"${zeile}\"")
  endif()
endforeach()
