#include "platform/gtk/backend.h"

namespace wivo::gtk {

namespace {

// One open file dialog: alive from its start until its answer; it counts as a sheet on its
// window meanwhile. `dialog` is a GtkFileChooserNative where the desktop's portal shows the
// dialog, else a GtkFileChooserDialog of our own.
struct Panel {
  GObjectPtr<GObject> dialog;
  bool portal = false;
  std::shared_ptr<int> sheets;
  PanelCallback done;
  gulong handler = 0;

  ~Panel() {
    if (handler) g_signal_handler_disconnect(dialog.get(), handler);
    if (!portal) gtk_widget_destroy(GTK_WIDGET(dialog.get()));
  }
};

// GTK hands file dialogs to the desktop's portal inside a sandbox or when asked to by
// GTK_USE_PORTAL=1, the same test GTK makes for GtkFileChooserNative.
bool portalDialogs() {
  if (g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) return true;
  const char* value = g_getenv("GTK_USE_PORTAL");
  return value && value[0] == '1';
}

// Button labels in GTK's own translation, as its file dialogs show them.
const char* gtkText(const char* text) { return g_dgettext("gtk30", text); }

void freeNames(GSList* names) { g_slist_free_full(names, g_free); }

std::vector<std::string> chosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  const GOwned<GSList, freeNames> names(gtk_file_chooser_get_filenames(chooser));
  for (GSList* n = names.get(); n; n = n->next) {
    paths.emplace_back(static_cast<const char*>(n->data));
  }
  return paths;
}

void onResponse(gpointer dialog, gint response, gpointer data) {
  auto* panel = static_cast<Panel*>(data);
  // Answered once: the handler goes before anything else can happen.
  g_signal_handler_disconnect(dialog, std::exchange(panel->handler, 0));
  --*panel->sheets;

  const bool accepted = response == GTK_RESPONSE_ACCEPT;
  std::vector<std::string> paths;
  if (accepted) paths = chosenPaths(GTK_FILE_CHOOSER(dialog));
  PanelCallback done = std::move(panel->done);
  if (!panel->portal) gtk_widget_hide(GTK_WIDGET(dialog));

  // The dialog is still inside its own signal; it is let go once the main loop has it back.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        delete static_cast<Panel*>(p);
        return G_SOURCE_REMOVE;
      },
      panel, nullptr);

  if (done) done(accepted, std::move(paths));
}

// The message line above the files, as a label at the top of the dialog.
void showMessage(GtkDialog* dialog, const std::string& message) {
  if (message.empty()) return;
  GtkWidget* label = gtk_label_new(message.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 80);
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_widget_set_margin_top(label, 8);
  gtk_widget_set_margin_bottom(label, 4);
  GtkWidget* content = gtk_dialog_get_content_area(dialog);
  gtk_box_pack_start(GTK_BOX(content), label, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(content), label, 0);
  gtk_widget_show(label);
}

}  // namespace

void DesktopGtk::showFileDialog(Window& window, const PanelSettings& settings, PanelCallback done) {
  auto& w = dynamic_cast<WindowGtk&>(window);

  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (settings.kind == PanelSettings::Kind::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  } else if (settings.canChooseDirectories) {
    // GTK offers either files or folders; a panel that may choose folders chooses folders.
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Select";
  }

  auto* panel = new Panel;
  panel->portal = portalDialogs();
  if (panel->portal) {
    // The portal's dialog has a title and no message line: the message takes the title's place
    // there, as nothing else of it would be seen.
    const std::string& title = settings.message.empty() ? settings.title : settings.message;
    auto* native = gtk_file_chooser_native_new(title.c_str(), w.widget(), action, nullptr, nullptr);
    panel->dialog = GObjectPtr<GObject>::adopt(G_OBJECT(native));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  } else {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(settings.title.c_str(), GTK_WINDOW(w.widget()),
                                                    action, gtkText("_Cancel"), GTK_RESPONSE_CANCEL,
                                                    gtkText(accept), GTK_RESPONSE_ACCEPT, nullptr);
    // GTK owns a new window; this reference keeps it until the panel destroys it.
    panel->dialog = GObjectPtr<GObject>::retain(G_OBJECT(dialog));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    showMessage(GTK_DIALOG(dialog), settings.message);
  }
  panel->sheets = w.sheetCounter();
  panel->done = std::move(done);

  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel->dialog.get());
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
    const auto folder = GObjectPtr<GFile>::adopt(g_file_new_for_path(settings.directory->c_str()));
    gtk_file_chooser_set_current_folder_file(chooser, folder.get(), nullptr);
  }

  panel->handler =
      g_signal_connect(panel->dialog.get(), "response", G_CALLBACK(&onResponse), panel);
  ++*panel->sheets;
  if (panel->portal) {
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel->dialog.get()));
  } else {
    gtk_window_present(GTK_WINDOW(panel->dialog.get()));
  }
}

}  // namespace wivo::gtk
