#include "platform/gtk/backend.h"

namespace wivo::gtk {

namespace {

// The application's print settings. Every job works on a copy, so no job changes what the next
// one starts from.
GtkPrintSettings* sharedPrintSettings() {
  static GtkPrintSettings* const shared = gtk_print_settings_new();
  return shared;
}

// How the host's print settings map onto a GTK print job:
// - horizontal pagination "fit" (1): WebKit already shrinks the page to the paper's width;
//   the other modes have no counterpart and print the same way.
// - vertical pagination "automatic" (0): WebKit breaks pages by itself; there is nothing else.
// - horizontal and vertical centring: GTK prints from the top left margin and has no centring,
//   which is what "not centred" asks for.
// So the copy leaves the shared values as they are.
GtkPrintSettings* printSettingsFor(const PrintSettings&) {
  return gtk_print_settings_copy(sharedPrintSettings());
}

// One print job, from the request until its dialog is gone and, when the user printed, until
// the operation has ended. While it lives it counts as a sheet on the window.
struct PrintJob {
  std::shared_ptr<DesktopState> state;
  std::shared_ptr<int> sheets;
  GObjectPtr<GtkWidget> view;
  PrintSettings settings;
  GObjectPtr<WebKitPrintOperation> operation;
  SignalGroup signals;
  // While the dialog runs, an end of the operation is only noted: the code that runs the dialog
  // still holds the job and lets it go when the dialog has returned.
  bool inDialog = false;
  bool ended = false;

  PrintJob(std::shared_ptr<DesktopState> s, std::shared_ptr<int> counter, GtkWidget* v,
           const PrintSettings& p)
      : state(std::move(s)),
        sheets(std::move(counter)),
        view(GObjectPtr<GtkWidget>::retain(v)),
        settings(p) {
    ++*sheets;
  }
  ~PrintJob() {
    signals.disconnectAll();
    --*sheets;
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
};

void endJob(WebKitPrintOperation*, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  if (job->inDialog) {
    job->ended = true;
  } else {
    delete job;
  }
}

void endJobAfterFailure(WebKitPrintOperation* op, GError*, gpointer job) { endJob(op, job); }

gboolean runDialog(gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  GtkWidget* toplevel = gtk_widget_get_toplevel(job->view.get());
  if (!gtk_widget_is_toplevel(toplevel) || !GTK_IS_WINDOW(toplevel)) {
    delete job;
    return G_SOURCE_REMOVE;
  }

  job->operation = GObjectPtr<WebKitPrintOperation>::adopt(
      webkit_print_operation_new(WEBKIT_WEB_VIEW(job->view.get())));
  const auto copy = GObjectPtr<GtkPrintSettings>::adopt(printSettingsFor(job->settings));
  webkit_print_operation_set_print_settings(job->operation.get(), copy.get());

  // "failed" comes before "finished" on an error; whichever comes first ends the job.
  job->signals.connect(job->operation.get(), "finished", G_CALLBACK(&endJob), job);
  job->signals.connect(job->operation.get(), "failed", G_CALLBACK(&endJobAfterFailure), job);

  // WebKit may end the operation before run_dialog returns (a web process that is gone answers
  // at once), so the job ends only after it has.
  job->inDialog = true;
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(job->operation.get(), GTK_WINDOW(toplevel));
  job->inDialog = false;

  // A cancelled dialog starts no operation, so no signal will come.
  if (job->ended || response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) delete job;
  return G_SOURCE_REMOVE;
}

}  // namespace

void WebViewGtk::print(const PrintSettings& settings) {
  // The dialog runs its own modal loop, so it is started from the main loop a moment later and
  // the caller returns at once. The job counts as a sheet from this moment on.
  auto* job = new PrintJob(state_, windowSheets_, widget_.get(), settings);
  g_idle_add_full(G_PRIORITY_DEFAULT, &runDialog, job, nullptr);
}

}  // namespace wivo::gtk
