// What pages use keeps working with the host's WebKit settings (software painting, no accelerated
// compositing): 2D canvas, WebGL, audio, workers and storage, each used for real.

#include "tests/support/e2e_fixture.h"

namespace wivo::e2e {
namespace {

using E2eCapabilities = E2eTest;

// Each result goes into its own field of r, and a single probe tagged 'faehig' carries them all
// back at the end. The audio, worker and localStorage steps turn an exception into the field's
// text, so one of them failing still lets the others report. Without a WebGL context the webgl
// field is left out.
constexpr std::string_view checkK = R"js((async () => {
  const r = {};
  const zeichnen = document.createElement('canvas').getContext('2d');
  zeichnen.fillStyle = '#ff0000';
  zeichnen.fillRect(0, 0, 4, 4);
  r.canvas = Array.from(zeichnen.getImageData(1, 1, 1, 1).data).join(',');
  const gl = document.createElement('canvas').getContext('webgl');
  if (gl) {
    gl.clearColor(0, 1, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const px = new Uint8Array(4);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
    r.webgl = Array.from(px).join(',');
  }
  try {
    const ton = new OfflineAudioContext(1, 4410, 44100);
    const osz = ton.createOscillator();
    osz.connect(ton.destination);
    osz.start();
    const puffer = await ton.startRendering();
    r.audio = puffer.getChannelData(0).some((x) => Math.abs(x) > 0.5);
  } catch (f) { r.audio = String(f); }
  try {
    const w = new Worker(URL.createObjectURL(new Blob(['onmessage = (e) => postMessage(e.data * 7)'])));
    r.worker = await new Promise((fertig) => { w.onmessage = (e) => fertig(e.data); w.postMessage(6); });
  } catch (f) { r.worker = String(f); }
  try {
    localStorage.setItem('faehig', 'ja');
    r.localStorage = localStorage.getItem('faehig');
  } catch (f) { r.localStorage = String(f); }
  r.indexedDB = await new Promise((fertig) => {
    const q = indexedDB.open('faehig', 1);
    q.onupgradeneeded = () => q.result.createObjectStore('s');
    q.onerror = () => fertig(String(q.error));
    q.onsuccess = () => {
      const t = q.result.transaction('s', 'readwrite');
      t.objectStore('s').put('wert', 'k');
      t.oncomplete = () => {
        const g = q.result.transaction('s').objectStore('s').get('k');
        g.onsuccess = () => fertig(g.result);
      };
    };
  });
  melden({probe: {e: 'faehig', ...r}});
})())js";

TEST_F(E2eCapabilities, CanvasWebglAudioWorkersAndStorageWork) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(js(checkK));
  // The script is asynchronous, so its results come as this probe, sent only after the audio,
  // worker and database steps have settled.
  const auto r = waitForProbe([](const Json& p) { return p["e"].text() == "faehig"; });
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["canvas"].text(), "255,0,0,255");
  // The clear colour (0, 1, 0, 1) read back as bytes, which shows that the context really drew.
  EXPECT_EQ((*r)["webgl"].text(), "0,255,0,255");
  // 4410 frames at 44100 Hz are 0.1 s of the oscillator's default 440 Hz sine, about 44 full
  // swings, so samples beyond 0.5 must occur unless the rendering is silent.
  EXPECT_EQ((*r)["audio"].yes(), true) << (*r)["audio"].text();
  // The worker multiplies the posted 6 by 7.
  EXPECT_EQ((*r)["worker"].number(), 42) << (*r)["worker"].text();
  EXPECT_EQ((*r)["localStorage"].text(), "ja");
  // Read in a second transaction, opened once the writing one has completed.
  EXPECT_EQ((*r)["indexedDB"].text(), "wert");
}

}  // namespace
}  // namespace wivo::e2e
