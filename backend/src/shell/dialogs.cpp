/*
 * Turns a page's request for a file dialog into a GTK native chooser, and the user's answer into a
 * JSON reply. run_dialog gives the test hook the first chance to answer, then builds the chooser
 * from the options and shows it without waiting. The responder and the dialog live on in a heap
 * object passed to the response signal; on_dialog_response takes it back, replies and frees it.
 */
#include "shell/dialogs.hpp"

#include "platform/glib/ref.hpp"
#include "shell/page_args.hpp"
#include "shell/json_text.hpp"

namespace lk::shell {

namespace {

struct DialogRun {
  Responder r;
  bool multiple = false;
  glib::Object<GtkFileChooserNative> dialog;
};

// "*.json" matching any case: GTK 3 patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  // For example, "json" becomes "*.[jJ][sS][oO][nN]", and the dot of "tar.gz" stays as it is.
  std::string p = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += char(g_ascii_tolower(c));
      p += char(g_ascii_toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a wildcard stands for itself, so the extension "a*" matches "x.a*" but not
      // "x.abc".
      p += '[';
      p += char(c);
      p += ']';
    } else {
      p += char(c);
    }
  }
  return p;
}

// At most this many filters, and extensions in each, are read.
constexpr unsigned kMaxFilterItems = 64;

void add_filters(GtkFileChooser* chooser, const json::Value& options) {
  const json::Value* filters = prop_value(options, "filters");
  if (!filters || !filters->is_array()) return;
  const auto& list = filters->as_array();
  for (unsigned i = 0; i < list.size() && i < kMaxFilterItems; ++i) {
    const json::Value& f = list[i];
    const json::Value* exts = prop_value(f, "extensions");
    // Skipped before the filter is created, so no filter is left without an owner.
    if (!exts || !exts->is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, prop_string(f, "name").c_str());
    const auto& names = exts->as_array();
    for (unsigned j = 0; j < names.size() && j < kMaxFilterItems; ++j) {
      if (!names[j].is_string()) continue;
      const std::string& ext = names[j].as_string();
      // A lone "*" means every file; any_case_pattern would make "*.[*]" of it, which matches only
      // names ending in ".*".
      if (ext == "*") gtk_file_filter_add_pattern(filter, "*");
      else if (!ext.empty()) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating ref
  }
}

// Replies with the chosen path(s): a text, a list of texts (multiple), or
// null when none.
void reply_paths(const Responder& r, GSList* files, bool multiple) {
  std::string out = multiple ? "[" : "";
  bool first = true;
  for (GSList* it = files; it; it = it->next) {
    const char* path = static_cast<const char*>(it->data);
    // File names are plain bytes on Linux, but the reply is JSON text. One unreadable path rejects
    // the whole reply, even when the others are fine.
    if (!g_utf8_validate(path, -1, nullptr)) {
      r.reject("The chosen path is not valid UTF-8 text");
      return;
    }
    if (!multiple) {
      r.resolve(json_quote(path));
      return;
    }
    if (!first) out += ",";
    first = false;
    out += json_quote(path);
  }
  // Without multiple, the loop has already replied for the first path, so this point is reached
  // only with an empty list.
  if (!multiple) r.resolve("null");
  else r.resolve(out + "]");
}

void on_dialog_response(GtkNativeDialog* d, gint response, gpointer data) {
  // Takes back the ownership that run_dialog released to the signal, so the run is freed on every
  // way out. This must happen once only for each dialog.
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  glib::StringList files;
  // Any other response, such as Cancel or closing the window, leaves the list empty and is
  // answered with null.
  if (response == GTK_RESPONSE_ACCEPT) files.reset(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d)));
  if (files) reply_paths(run->r, files.get(), run->multiple);
  else run->r.resolve("null");
}

// Test hook (automation only): the answer of every dialog is the JSON value
// in the file LOOPKEEP_TEST_DIALOG_ANSWER_FILE names, read when the dialog
// is asked for (no file: cancelled). What the page asked is kept.
bool answer_dialog_for_test(const std::string& kind, const json::Value& options, const Responder& r) {
  // False means that nothing was answered and the real chooser must open; true means that the
  // reply has already been sent.
  if (!app().opt.automation) return false;
  std::string file = env_or_empty("LOOPKEEP_TEST_DIALOG_ANSWER_FILE");
  if (file.empty()) return false;
  app().dialog_requests.push_back("{\"kind\":" + json_quote(kind) + ",\"options\":" + json::to_compact(options) + "}");
  glib::Owned<gchar> text;
  if (!g_file_get_contents(file.c_str(), text.out(), nullptr, nullptr)) {
    r.resolve("null");
    return true;
  }
  try {
    // Parsing and writing the text again ensures that the page gets valid JSON, whatever the file
    // holds.
    r.resolve(json::to_compact(json::parse(g_strstrip(text.get()))));
  } catch (const json::Error&) {
    r.reject("test dialog answer is not JSON");
  }
  return true;
}

// Where the chooser starts: a folder as it is; for a save, a file's folder
// and its name; for an open, the file itself.
void start_at(GtkFileChooser* chooser, const std::string& def, bool save) {
  if (g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, def.c_str());
  } else if (save) {
    glib::Owned<gchar> dir(g_path_get_dirname(def.c_str()));
    glib::Owned<gchar> base(g_path_get_basename(def.c_str()));
    // For a bare name g_path_get_dirname gives ".", which nobody asked for: "notes.json" sets the
    // name alone, while "/tmp/notes.json" sets the folder "/tmp" as well.
    if (def.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir.get());
    gtk_file_chooser_set_current_name(chooser, base.get());
  } else {
    gtk_file_chooser_set_filename(chooser, def.c_str());
  }
}

}  // namespace

void run_dialog(Window& caller, bool save, const json::Value& args, const Responder& r) {
  static const json::Value kNone;
  const json::Value* options_value = prop_value(args, "options");
  const json::Value& options = options_value ? *options_value : kNone;
  if (answer_dialog_for_test(save ? "save" : "open", options, r)) return;
  // A save names one file, so both options are ignored for it.
  const bool directory = !save && prop_bool(options, "directory").value_or(false);
  const bool multiple = !save && prop_bool(options, "multiple").value_or(false);
  const std::string title =
      optional_string(options, "title").value_or(save ? "Save" : directory ? "Select Folder" : "Open");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  auto run = std::make_unique<DialogRun>(DialogRun{
      r, multiple,
      glib::Object<GtkFileChooserNative>(gtk_file_chooser_native_new(
          title.c_str(), GTK_WINDOW(caller.widget), action,
          save ? "_Save" : directory ? "_Select" : "_Open", "_Cancel"))});
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(run->dialog.get()), TRUE);
  // The reply is made of file paths, so only places that have one may be chosen.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto def = optional_string(options, "defaultPath"); def && !def->empty()) start_at(chooser, *def, save);
  add_filters(chooser, options);
  // Fetched before the release below empties the unique_ptr; the pointer stays good because the
  // run keeps its reference until the response.
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(run->dialog.get());
  // The run (and with it the dialog) goes when the dialog answers.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run.release());
  gtk_native_dialog_show(dialog);
}

}  // namespace lk::shell
