/*
 * Turns a platform-neutral menu tree into a GMenu menubar and routes activated items back to the
 * desktop's delegate. A fixed table ties menu actions to GAction names; registration, menu items
 * and accelerators all build on it, so the names agree. Setting a menu registers the actions
 * first, then builds the bar, then replaces the accelerators, which the quit-key check later reads
 * back from the application.
 */
#include <map>
#include <string>

#include "platform/gtk/backend.h"

namespace wivo::gtk {

namespace {

struct ActionName {
  MenuAction action;
  const char* name;
};

constexpr ActionName kActions[] = {
    {MenuAction::About, "about"},
    {MenuAction::Hide, "hide"},
    {MenuAction::HideOthers, "hide-others"},
    {MenuAction::Quit, "quit"},
    {MenuAction::Cut, "cut"},
    {MenuAction::Copy, "copy"},
    {MenuAction::Paste, "paste"},
    {MenuAction::Minimize, "minimize"},
    {MenuAction::Zoom, "zoom"},
};

// An action without a table entry falls back to "about", so the result is never null.
const char* actionName(MenuAction action) {
  for (const auto& a : kActions) {
    if (a.action == action) return a.name;
  }
  return "about";
}

// "<Primary><Alt>h" for Option-Command-H: Command is the platform's primary modifier, Ctrl here.
std::string accelerator(const MenuItem& item) {
  std::string accel;
  if (item.modifiers & kModifierPrimary) accel += "<Primary>";
  if (item.modifiers & kModifierAlt) accel += "<Alt>";
  return accel + item.key;
}

}  // namespace

bool hostKey(GtkApplication* app, const GdkEventKey* event) {
  if (!app) return false;
  // The mask drops lock keys such as Caps Lock, and lowering the key makes Q and q equal, so
  // Ctrl+Q still matches "<Primary>q" with Caps Lock on.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const GStrvPtr accels(gtk_application_get_accels_for_action(app, "app.quit"));
  bool match = false;
  for (gchar** a = accels.get(); a && *a && !match; ++a) {
    guint accelKey = 0;
    GdkModifierType accelMods = GdkModifierType(0);
    gtk_accelerator_parse(*a, &accelKey, &accelMods);
    // A string that cannot be parsed leaves the key at 0, which must not count as a match.
    // Modifiers have to be equal, so Ctrl+Shift+Q does not match "<Primary>q".
    match = accelKey != 0 && accelKey == key && accelMods == modifiers;
  }
  return match;
}

void DesktopGtk::onActivateAction(GSimpleAction*, GVariant*, gpointer data) {
  auto* d = static_cast<std::pair<DesktopGtk*, MenuAction>*>(data);
  if (DesktopDelegate* delegate = d->first->delegate()) delegate->performMenuAction(d->second);
}

void DesktopGtk::installMenuActions() {
  // Names are present once the actions are registered, so setting another menu connects no second
  // handler.
  if (!actionNames_.empty()) return;
  GActionMap* map = G_ACTION_MAP(state_->app);
  for (const auto& a : kActions) {
    const auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(a.name, nullptr));
    // The signal handler keeps a raw pointer to this pair. Each pair has its own heap allocation,
    // so its address holds while the container grows.
    auto& data = actionData_.emplace_back(
        std::make_unique<std::pair<DesktopGtk*, MenuAction>>(this, a.action));
    g_signal_connect(action.get(), "activate", G_CALLBACK(&onActivateAction), data.get());
    g_action_map_add_action(map, G_ACTION(action.get()));
    actionNames_.emplace_back(a.name);
  }
}

void DesktopGtk::removeMenuActions() {
  if (!state_->app) return;
  // The actions belong to the application, which outlives the desktop: they go first, so none
  // can reach a desktop that is gone.
  for (const std::string& name : actionNames_) {
    g_action_map_remove_action(G_ACTION_MAP(state_->app), name.c_str());
  }
  actionNames_.clear();
  // Freed only after the actions have left the application, since their handlers point into these
  // pairs.
  actionData_.clear();
}

void DesktopGtk::setMainMenu(const MenuTree& tree) {
  installMenuActions();

  const auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  std::map<std::string, std::vector<std::string>> accels;
  for (const Menu& menu : tree.menus) {
    const auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators become section breaks, the way GMenu models them.
    auto closeSection = [&] {
      // Empty sections are skipped: Cut, separator, separator, Paste gives two sections, and a
      // leading or trailing separator adds nothing.
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      // The submenu holds its own reference to the closed section, so later items need a new one.
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : menu.items) {
      if (item.separator) {
        closeSection();
        continue;
      }
      const std::string detailed = std::string("app.") + actionName(item.action);
      g_menu_append(section.get(), item.title.c_str(), detailed.c_str());
      // Two items with the same action pool their keys under one name, and both work.
      if (!item.key.empty()) accels[detailed].push_back(accelerator(item));
    }
    closeSection();
    // The application menu has no title of its own; the desktop would show the name there.
    const char* title = menu.title.empty() ? g_get_application_name() : menu.title.c_str();
    g_menu_append_submenu(bar.get(), title, G_MENU_MODEL(submenu.get()));
  }
  gtk_application_set_menubar(state_->app, G_MENU_MODEL(bar.get()));

  // Covers the whole table, not just the actions in this tree: one without a key gets an empty
  // list, which clears what an earlier menu had set.
  for (const auto& a : kActions) {
    const std::string detailed = std::string("app.") + a.name;
    std::vector<const char*> list;
    if (auto it = accels.find(detailed); it != accels.end()) {
      for (const std::string& s : it->second) list.push_back(s.c_str());
    }
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(state_->app, detailed.c_str(), list.data());
  }
}

void DesktopGtk::hideApplication() {
  // The desktop hides applications only through their windows.
  if (state_->window) state_->window->minimize();
}

void DesktopGtk::hideOtherApplications() {
  // Hiding other applications' windows is not an application's business here.
}

void DesktopGtk::showAboutPanel() {
  WindowGtk* window = state_->window;
  gtk_show_about_dialog(window ? window->widget() : nullptr, "program-name",
                        g_get_application_name(), nullptr);
}

}  // namespace wivo::gtk
