#include "platform/desktop/clipboard.hpp"

#include <gtk/gtk.h>
#include <stdlib.h>

#include <memory>

#include "platform/desktop/file_uri.hpp"
#include "platform/desktop/main_thread.hpp"

namespace lk::desktop {

namespace {

enum Target : guint { kUriList = 1, kGnomeCopied = 2, kText = 3 };

std::string display_text(const std::string& path) {
  // The text form must be UTF-8; a name in another encoding is shown the
  // way GLib displays it rather than dropped.
  gchar* s = g_filename_display_name(path.c_str());
  std::string out = s;
  g_free(s);
  return out;
}

void get_contents(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto& forms = *static_cast<const FileListForms*>(data);
  switch (info) {
    case kUriList:
    case kGnomeCopied: {
      const std::string& s = info == kUriList ? forms.uri_list : forms.gnome_copied;
      gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                             reinterpret_cast<const guchar*>(s.data()), static_cast<gint>(s.size()));
      break;
    }
    default:
      gtk_selection_data_set_text(selection, forms.text.c_str(), static_cast<gint>(forms.text.size()));
      break;
  }
}

void clear_contents(GtkClipboard*, gpointer data) { delete static_cast<FileListForms*>(data); }

// Main thread only.
std::optional<std::string> own_clipboard(const FileListForms& forms) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::string(kClipboardUnknownPrefix) + "no display is open";
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::string(kClipboardUnknownPrefix) + "the clipboard is not available";

  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
  gtk_target_list_add(list, gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0,
                      kGnomeCopied);
  gtk_target_list_add_text_targets(list, kText);
  gint n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);

  auto* held = new FileListForms(forms);
  // On success GTK owns `held` and frees it through clear_contents when the
  // content is replaced or another program takes the clipboard.
  gboolean ok = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(n), get_contents,
                                            clear_contents, held);
  std::optional<std::string> error;
  if (ok) {
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  } else {
    delete held;
    error = std::string(kClipboardUnknownPrefix) + "the display refused the clipboard ownership";
  }
  gtk_target_table_free(targets, n);
  return error;
}

}  // namespace

FileListForms file_list_forms(const std::vector<std::string>& final_paths) {
  FileListForms f;
  f.gnome_copied = "copy";
  for (std::size_t i = 0; i < final_paths.size(); ++i) {
    std::string uri = file_uri(final_paths[i]);
    f.uri_list += uri + "\r\n";
    f.gnome_copied += "\n" + uri;
    if (i) f.text += "\n";
    f.text += display_text(final_paths[i]);
  }
  return f;
}

std::optional<std::string> set_clipboard_file_list(const std::vector<std::string>& paths) {
  std::vector<std::string> resolved;
  resolved.reserve(paths.size());
  for (const std::string& p : paths) {
    if (char* real = ::realpath(p.c_str(), nullptr)) {
      resolved.emplace_back(real);
      ::free(real);
    }
  }
  if (resolved.empty()) return std::string(kClipboardUnconvertible);

  auto forms = file_list_forms(resolved);
  std::optional<std::string> error;
  bool ran = run_on_main_thread([&] { error = own_clipboard(forms); });
  if (!ran) return std::string(kClipboardUnknownPrefix) + "the desktop main loop is not running or did not answer";
  return error;
}

void store_clipboard_for_exit() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

}  // namespace lk::desktop
