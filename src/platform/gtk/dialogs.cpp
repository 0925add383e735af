#include "platform/gtk/backend.h"

namespace wivo::gtk {

namespace {

// One open file dialog: alive from its start until its answer; it counts as a sheet on its
// window meanwhile.
struct Panel {
  GObjectPtr<GtkFileChooserNative> dialog;
  std::shared_ptr<int> sheets;
  PanelCallback done;
  gulong handler = 0;

  ~Panel() {
    if (handler) g_signal_handler_disconnect(dialog.get(), handler);
  }
};

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    paths.emplace_back(static_cast<const char*>(n->data));
  }
  g_slist_free_full(names, g_free);
  return paths;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* panel = static_cast<Panel*>(data);
  // Answered once: the handler goes before anything else can happen.
  g_signal_handler_disconnect(dialog, std::exchange(panel->handler, 0));
  --*panel->sheets;

  const bool accepted = response == GTK_RESPONSE_ACCEPT;
  std::vector<std::string> paths;
  if (accepted) paths = chosenPaths(GTK_FILE_CHOOSER(dialog));
  PanelCallback done = std::move(panel->done);

  // The dialog is still inside its own signal; it is let go once the main loop has it back.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        delete static_cast<Panel*>(p);
        return G_SOURCE_REMOVE;
      },
      panel, nullptr);

  if (done) done(accepted ? kModalResponseOK : 0, std::move(paths));
}

}  // namespace

void DesktopGtk::beginSheet(Window& window, const PanelSettings& settings, PanelCallback done) {
  auto& w = dynamic_cast<WindowGtk&>(window);

  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  if (settings.kind == PanelSettings::Kind::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
  } else if (settings.canChooseDirectories) {
    // GTK offers either files or folders; a panel that may choose folders chooses folders.
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }

  auto* panel = new Panel;
  // The portal, where there is one, shows the desktop's own dialog; the message becomes its
  // title, the nearest thing GTK has to a message line.
  panel->dialog = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(settings.message.c_str(), w.widget(), action, nullptr, nullptr));
  panel->sheets = w.sheetCounter();
  panel->done = std::move(done);

  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel->dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel->dialog.get()), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
    gtk_file_chooser_set_select_multiple(chooser, settings.allowsMultipleSelection);
  }
  if (action != GTK_FILE_CHOOSER_ACTION_OPEN) {
    gtk_file_chooser_set_create_folders(chooser, settings.canCreateDirectories);
  }
  g_object_set(chooser, "show-hidden", gboolean(settings.showsHiddenFiles), nullptr);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (settings.nameFieldStringValue) {
      gtk_file_chooser_set_current_name(chooser, settings.nameFieldStringValue->c_str());
    }
    // A hidden extension has no counterpart: GTK always shows the whole name.
  }
  if (settings.directory) {
    // Taken as a folder whether or not it exists; a relative path counts from the current one.
    GFile* folder = g_file_new_for_path(settings.directory->c_str());
    gtk_file_chooser_set_current_folder_file(chooser, folder, nullptr);
    g_object_unref(folder);
  }

  panel->handler =
      g_signal_connect(panel->dialog.get(), "response", G_CALLBACK(&onResponse), panel);
  ++*panel->sheets;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel->dialog.get()));
}

}  // namespace wivo::gtk
