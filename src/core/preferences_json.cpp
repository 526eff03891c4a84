// The configuration file's JSON: the writer and the reader of the settings,
// both walking the settings list (core/setting_fields.hpp). Large files take
// the parallel loader's quick path first (core/unit_list_loader.hpp).
#include "core/preferences_json.hpp"

#include <stdexcept>

#include "core/base64.hpp"
#include "core/json_text.hpp"
#include "core/setting_fields.hpp"
#include "core/status_reply.hpp"
#include "core/unit_list_loader.hpp"

namespace velmora {
namespace jr = json_reader;
namespace {
using namespace setting_fields;

// "[", one escaped unit text per line, "]"; an empty list as "[]".
void write_units(json_text::ObjectWriter& w, std::string& out, const std::vector<RUZEUnitData>& units) {
  w.key("main_list");
  // The key is already written at this point, so both branches must append a complete value to
  // out, the same string the object writer fills.
  if (units.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (i) out += ',';
    json_text::newline(out, 2);
    out += '"';
    // Each unit is a JSON text inside a JSON string, so it is appended straight between the quotes
    // without a temporary string per unit.
    units[i].append_json(out, true);
    out += '"';
  }
  json_text::newline(out, 1);
  out += ']';
}

std::string_view text_of(const jr::Value& v, std::string_view key) {
  if (!v.IsString()) throw std::runtime_error("setting " + std::string(key) + " is not a text");
  return jr::text(v, key);
}
bool bool_of(const jr::Value& v, std::string_view key) {
  if (!v.IsBool()) throw std::runtime_error("setting " + std::string(key) + " is not true or false");
  return v.GetBool();
}
std::string password_of(const jr::Value& v, std::string_view key) {
  // Undoes the base64 that to_json puts around the token. Only the encoding is checked here;
  // whether the token opens with the current key is left to the password states.
  auto bytes = base64_decode(text_of(v, key));
  if (!bytes) throw std::runtime_error("Incorrect padding in " + std::string(key));
  return *bytes;
}
}  // namespace

std::string Preferences::to_json() const {
  using namespace setting_fields;
  std::string out;
  // A size estimate that spares repeated regrowth on large lists: 100 units reserve 1024 + 100 *
  // 3072 = 308224 bytes. The string still grows if they need more.
  out.reserve(1024 + main_list.size() * 3072);
  json_text::ObjectWriter w(out, 0);
  for (const Field& f : fields) {
    switch (f.kind) {
      case Kind::units:
        write_units(w, out, main_list);
        break;
      case Kind::flag: w.raw(f.key, this->*f.flag ? "true" : "false"); break;
      case Kind::optional:
        // An absent value is written as null and an empty one as "", so the two stay distinct when
        // read back.
        if (const auto& text = this->*f.optional) w.text(f.key, *text);
        else w.raw(f.key, "null");
        break;
      case Kind::list:
        // A list left out here is not cleared on reading: the reader keeps whatever its base holds
        // for that key.
        if (!f.only_when_set || !(this->*f.list).empty()) w.texts(f.key, this->*f.list);
        break;
      case Kind::text:
        if (!f.only_when_set || !(this->*f.text).empty()) w.text(f.key, this->*f.text);
        break;
      // Written even when the token is empty.
      case Kind::password: w.text(f.key, base64_encode(this->*f.text)); break;
    }
  }
  w.finish();
  return out;
}

// The settings of a parsed document, main_list included.
void read_settings(const jr::Document& doc, Preferences& p) {
  using namespace setting_fields;
  if (!doc.IsObject()) throw std::runtime_error("the configuration is not a JSON object");

  // The last value of each key counts, as in a dictionary.
  const jr::Value* given[field_count] = {};
  // Only pointers are gathered in this pass. An unknown key therefore throws before any setting in
  // p has changed, and values are applied in the order of the settings list, not of the document.
  // The pointers are valid only while doc is.
  jr::for_each_member(doc, [&](const auto& member) {
    std::string_view key = jr::view(member.name);
    std::size_t i = 0;
    while (i < field_count && fields[i].key != key) ++i;
    if (i == field_count)
      throw std::runtime_error("__init__() got an unexpected keyword argument '" + std::string(key) + "'");
    given[i] = &member.value;
  });

  // A value of the wrong type throws partway, with earlier settings already replaced in p.
  // read_document works on its own Preferences, so its caller never receives such a half-filled
  // result.
  for (std::size_t i = 0; i < field_count; ++i) {
    const jr::Value* value = given[i];
    if (!value) continue;
    const Field& f = fields[i];
    switch (f.kind) {
      case Kind::units:
        if (!value->IsArray()) throw std::runtime_error("main_list is not a list");
        p.main_list = read_units(*value);
        break;
      case Kind::flag: p.*f.flag = bool_of(*value, f.key); break;
      case Kind::optional:
        if (value->IsNull()) (p.*f.optional).reset();
        else p.*f.optional = std::string(text_of(*value, f.key));
        break;
      case Kind::list: {
        if (!value->IsArray()) throw std::runtime_error(std::string(f.key) + " is not a list");
        auto& list = p.*f.list;
        // The document's list replaces the one from the base; without the clear the default
        // columns would stay in front of the saved ones.
        list.clear();
        for (const auto& item : value->GetArray()) list.emplace_back(text_of(item, f.key));
        break;
      }
      case Kind::text: p.*f.text = text_of(*value, f.key); break;
      case Kind::password: p.*f.text = password_of(*value, f.key); break;
    }
  }
}

namespace {
Preferences read_document(std::string& buffer, Preferences p) {
  // Checked before parsing, because parsing in place overwrites the bytes of the buffer.
  if (!valid_utf8(buffer)) throw std::runtime_error("'utf-8' codec can't decode the configuration");
  jr::Document doc;
  if (std::string error = jr::parse_in_place(doc, buffer.data(), buffer.size()); !error.empty())
    throw std::runtime_error(error);
  // The parsed document relies on the buffer, so the settings are copied into p's own strings
  // before both go out of use.
  read_settings(doc, p);
  return p;
}
}  // namespace

Preferences Preferences::from_json(std::string_view text, Preferences base) {
  // base is passed on without a move, because the full parse below still needs it when the quick
  // path gives no result.
  if (auto quick = read_regular(text, base)) return std::move(*quick);
  // The view's bytes belong to the caller and the parser overwrites its input, so it gets a copy.
  std::string buffer(text);
  return read_document(buffer, std::move(base));
}

Preferences Preferences::from_json_in_place(std::string& buffer, Preferences p) {
  if (auto quick = read_regular(buffer, p)) return std::move(*quick);
  return read_document(buffer, std::move(p));
}

}  // namespace velmora
