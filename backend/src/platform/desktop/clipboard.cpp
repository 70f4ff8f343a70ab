/*
 * Offers a list of files on the desktop clipboard in three forms at once: a URI list, the
 * copied-files form and plain text. Paths are resolved and all forms built on the calling thread,
 * then the main thread claims the clipboard with a heap copy of them. GTK calls back for the data
 * only when a program pastes, so that copy lives until the content is replaced. Before the program
 * ends, the content can be handed over for storing, which relies on the claim having marked it
 * storable.
 */
#include "platform/desktop/clipboard.hpp"

#include <gtk/gtk.h>
#include <stdlib.h>

#include <memory>

#include "platform/glib/main_thread.hpp"
#include "platform/glib/ref.hpp"
#include "platform/desktop/file_uri.hpp"

namespace lk::desktop {

namespace {

// These numbers tie a target registered in TargetTable to the form get_contents answers with.
enum Target : guint { kUriList = 1, kGnomeCopied = 2, kText = 3 };

std::string display_text(const std::string& path) {
  // The text form must be UTF-8; a name in another encoding is shown the
  // way GLib displays it rather than dropped.
  return glib::take_string(g_filename_display_name(path.c_str()));
}

void get_contents(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto& forms = *static_cast<const FileListForms*>(data);
  switch (info) {
    case kUriList:
    case kGnomeCopied: {
      const std::string& s = info == kUriList ? forms.uri_list : forms.gnome_copied;
      // The format is 8-bit units and the length leaves out the terminating zero, so the receiver
      // gets exactly the bytes of the form.
      gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                             reinterpret_cast<const guchar*>(s.data()), static_cast<gint>(s.size()));
      break;
    }
    // Several text targets share kText; GTK converts the UTF-8 text to the one requested.
    default:
      gtk_selection_data_set_text(selection, forms.text.c_str(), static_cast<gint>(forms.text.size()));
      break;
  }
}

void clear_contents(GtkClipboard*, gpointer data) { delete static_cast<FileListForms*>(data); }

struct TargetListOps {
  static void unref(GtkTargetList* l) { gtk_target_list_unref(l); }
};

// The table of targets the clipboard offers, as GTK wants it.
class TargetTable {
 public:
  TargetTable() {
    glib::Ref<GtkTargetList, TargetListOps> list(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add(list.get(), gdk_atom_intern_static_string("text/uri-list"), 0, kUriList);
    gtk_target_list_add(list.get(), gdk_atom_intern_static_string("x-special/gnome-copied-files"), 0,
                        kGnomeCopied);
    gtk_target_list_add_text_targets(list.get(), kText);
    // The table is a separate copy, so the list may be released when the constructor ends; the
    // destructor frees the table with the same count.
    entries_ = gtk_target_table_new_from_list(list.get(), &n_);
  }
  ~TargetTable() { gtk_target_table_free(entries_, n_); }
  TargetTable(const TargetTable&) = delete;
  TargetTable& operator=(const TargetTable&) = delete;
  GtkTargetEntry* entries() const { return entries_; }
  guint size() const { return static_cast<guint>(n_); }

 private:
  GtkTargetEntry* entries_ = nullptr;
  gint n_ = 0;
};

// Main thread only.
Status own_clipboard(const FileListForms& forms) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail(std::string(kClipboardUnknownPrefix) + "no display is open");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return fail(std::string(kClipboardUnknownPrefix) + "the clipboard is not available");

  TargetTable targets;
  // If the claim fails, GTK ignores both callbacks and this pointer frees the copy.
  auto held = std::make_unique<FileListForms>(forms);
  // On success GTK owns the forms and frees them through clear_contents when
  // the content is replaced or another program takes the clipboard.
  if (!gtk_clipboard_set_with_data(clipboard, targets.entries(), targets.size(), get_contents,
                                   clear_contents, held.get())) {
    return fail(std::string(kClipboardUnknownPrefix) + "the display refused the clipboard ownership");
  }
  (void)held.release();
  // A null list with count 0 marks every offered target as storable; without this call
  // gtk_clipboard_store would do nothing.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return Status::success();
}

}  // namespace

// For two paths with URIs U1 and U2, uri_list is "U1\r\nU2\r\n", gnome_copied is "copy\nU1\nU2",
// and text is the two display names with one "\n" between them.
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

Status set_clipboard_file_list(const std::vector<std::string>& paths) {
  std::vector<std::string> resolved;
  resolved.reserve(paths.size());
  for (const std::string& p : paths) {
    // realpath makes the path absolute, follows symbolic links and returns null for a path that
    // does not exist. Such a path is skipped, so the call fails here only when none resolve.
    if (char* real = ::realpath(p.c_str(), nullptr)) {
      resolved.emplace_back(real);
      ::free(real);
    }
  }
  if (resolved.empty()) return fail(kClipboardUnconvertible);

  auto forms = file_list_forms(resolved);
  // An empty result means the main thread gave no answer, which differs from an answer that
  // carries a failed Status.
  auto owned = glib::call_on_main_thread([&] { return own_clipboard(forms); });
  if (!owned) return fail(std::string(kClipboardUnknownPrefix) + glib::kMainThreadUnanswered);
  return std::move(*owned);
}

void store_clipboard_for_exit() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  gtk_clipboard_store(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
}

}  // namespace lk::desktop
