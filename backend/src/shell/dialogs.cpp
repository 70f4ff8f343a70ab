#include "shell/dialogs.hpp"

#include "platform/glib/ref.hpp"
#include "shell/jsc_args.hpp"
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
  std::string p = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      p += '[';
      p += char(g_ascii_tolower(c));
      p += char(g_ascii_toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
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

unsigned length_of(JSCValue* array) {
  return unsigned(prop_number(array, "length").value_or(0));
}

void add_filters(GtkFileChooser* chooser, JSCValue* options) {
  JsValue filters = prop_value(options, "filters");
  if (!filters || !jsc_value_is_array(filters.get())) return;
  const unsigned n = length_of(filters.get());
  for (unsigned i = 0; i < n && i < kMaxFilterItems; ++i) {
    JsValue f = element(filters.get(), i);
    JsValue exts = prop_value(f.get(), "extensions");
    if (!exts || !jsc_value_is_array(exts.get())) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, prop_string(f.get(), "name").c_str());
    const unsigned m = length_of(exts.get());
    for (unsigned j = 0; j < m && j < kMaxFilterItems; ++j) {
      auto ext = string_of(element(exts.get(), j).get());
      if (!ext) continue;
      if (*ext == "*") gtk_file_filter_add_pattern(filter, "*");
      else if (!ext->empty()) gtk_file_filter_add_pattern(filter, any_case_pattern(*ext).c_str());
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
  if (!multiple) r.resolve("null");
  else r.resolve(out + "]");
}

void on_dialog_response(GtkNativeDialog* d, gint response, gpointer data) {
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  glib::StringList files;
  if (response == GTK_RESPONSE_ACCEPT) files.reset(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d)));
  if (files) reply_paths(run->r, files.get(), run->multiple);
  else run->r.resolve("null");
}

// Test hook (automation only): the answer of every dialog is the JSON value
// in the file LOOPKEEP_TEST_DIALOG_ANSWER_FILE names, read when the dialog
// is asked for (no file: cancelled). What the page asked is kept.
bool answer_dialog_for_test(const std::string& kind, JSCValue* options, const Responder& r) {
  if (!app().opt.automation) return false;
  std::string file = env_or_empty("LOOPKEEP_TEST_DIALOG_ANSWER_FILE");
  if (file.empty()) return false;
  const std::string options_json = json_of(options).value_or("null");
  app().dialog_requests.push_back("{\"kind\":" + json_quote(kind) + ",\"options\":" + options_json + "}");
  glib::Owned<gchar> text;
  if (!g_file_get_contents(file.c_str(), text.out(), nullptr, nullptr)) {
    r.resolve("null");
    return true;
  }
  JsValue v(jsc_value_new_from_json(jsc_context(), g_strstrip(text.get())));
  if (auto json = json_of(v.get())) r.resolve(*json);
  else r.reject("test dialog answer is not JSON");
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
    if (def.find('/') != std::string::npos) gtk_file_chooser_set_current_folder(chooser, dir.get());
    gtk_file_chooser_set_current_name(chooser, base.get());
  } else {
    gtk_file_chooser_set_filename(chooser, def.c_str());
  }
}

}  // namespace

void run_dialog(Window& caller, bool save, JSCValue* args, const Responder& r) {
  JsValue options_value = prop_value(args, "options");
  JSCValue* options = options_value.get();
  if (answer_dialog_for_test(save ? "save" : "open", options, r)) return;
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
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (auto def = optional_string(options, "defaultPath"); def && !def->empty()) start_at(chooser, *def, save);
  add_filters(chooser, options);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(run->dialog.get());
  // The run (and with it the dialog) goes when the dialog answers.
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run.release());
  gtk_native_dialog_show(dialog);
}

}  // namespace lk::shell
