#include "controller/zone_list.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

namespace vodarurer::controller {

using nlohmann::json;

namespace {

constexpr std::size_t kFixedLimit = 2 << 20;
constexpr std::size_t kBytesPerZone = 512;
constexpr std::size_t kCeiling = std::size_t(512) << 20;

// Walks the parser's events and keeps only the names. Depth 0 is the reply
// itself, 1 the list's items, 2 the members of one item.
class ZoneListReader : public nlohmann::json_sax<json> {
 public:
  support::PackedSet zones;
  std::optional<std::string> error;

  bool null() override { return scalar(true, nullptr); }
  bool boolean(bool) override { return scalar(false, nullptr); }
  bool number_integer(number_integer_t) override { return scalar(false, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false, nullptr); }
  bool binary(binary_t&) override { return scalar(false, nullptr); }
  bool string(string_t& value) override { return scalar(false, &value); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) return refuse("the zone list is not a JSON array");
    if (depth_ == 1) haveZone_ = false;
    if (depth_ == 2 && zoneNext_) takeZone(nullptr);
    depth_++;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 2) zoneNext_ = name == "zone";
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1 && haveZone_) zones.insert(zone_);
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1) return refuse("a zone list entry is not a JSON object");
    if (depth_ == 2 && zoneNext_) takeZone(nullptr);
    depth_++;
    return true;
  }
  bool end_array() override {
    depth_--;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = std::string("decode reply: ") + e.what();
    return false;
  }

 private:
  // A value that holds no other; text is set for a string. A null list
  // holds no zones and a null entry is skipped.
  bool scalar(bool isNull, string_t* text) {
    if (depth_ == 0 && !isNull) return refuse("the zone list is not a JSON array");
    if (depth_ == 1 && !isNull) return refuse("a zone list entry is not a JSON object");
    if (depth_ == 2 && zoneNext_) takeZone(text);
    return true;
  }
  // The member named "zone"; a later one of the same name replaces it.
  // Copied into the one buffer, which keeps its room from name to name.
  void takeZone(string_t* text) {
    zoneNext_ = false;
    haveZone_ = text != nullptr;
    if (text) zone_.assign(*text);
  }
  bool refuse(const char* why) {
    error = std::string("decode reply: ") + why;
    return false;
  }

  int depth_ = 0;
  bool zoneNext_ = false;
  bool haveZone_ = false;
  std::string zone_;
};

}  // namespace

std::size_t zoneListLimit(std::size_t knownZones) {
  std::size_t perZone = std::min(knownZones, kCeiling / kBytesPerZone) * kBytesPerZone;
  return std::min(kFixedLimit + perZone, kCeiling);
}

Result<support::PackedSet> decodeZoneList(std::istream& reply) {
  ZoneListReader reader;
  if (!json::sax_parse(reply, &reader) || reader.error) {
    return fail(reader.error.value_or("decode reply: the zone list could not be read"));
  }
  return std::move(reader.zones);
}

}  // namespace vodarurer::controller
