/*
 * Reads a JSON manifest into a Manifest and refuses keys it does not know. loadManifest parses the
 * text, checks the top level, collects the defaults per codec, then builds the entries one by one,
 * with readReference and readFormat for their references. readString, readNumber and readCriterion
 * share one contract: an absent key returns true and leaves the output as it was, a bad value
 * returns false with *error set, so calls chain with || and stop at the first failure. An entry's
 * settings are resolved last, from the entry itself, then its codec or the manifest, then a
 * built-in value.
 */
#include "Manifest.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr double kDefaultTimeoutSeconds = 60.0;
constexpr int64_t kDefaultMaxOffset = 4096;
constexpr int kManifestVersion = 1;

// Defaults that a manifest sets for all entries of one codec.
struct CodecDefaults {
    std::optional<Criterion> criterion;
    std::optional<int64_t> maxOffset;
    std::optional<int> lengthToleranceMs;
};

// Turns a misspelt key into an error rather than a setting that silently does nothing. It also
// proves that the value is an object, which the readers called after it rely on.
bool checkKeys(const json& object, const std::set<std::string>& allowed, const std::string& where, std::string* error)
{
    if (!object.is_object()) {
        *error = where + " must be a JSON object";
        return false;
    }
    for (const auto& item : object.items()) {
        if (allowed.count(item.key()) == 0) {
            *error = where + ": unknown key \"" + item.key() + "\"";
            return false;
        }
    }
    return true;
}

bool readString(const json& object, const char* key, const std::string& where, std::string* value, std::string* error)
{
    if (!object.contains(key)) {
        return true;
    }
    // An empty string is refused too, so a caller that starts from an empty value can tell from it
    // that the key was absent.
    if (!object[key].is_string() || object[key].get<std::string>().empty()) {
        *error = where + ": \"" + key + "\" must be a non-empty string";
        return false;
    }
    *value = object[key].get<std::string>();
    return true;
}

template <typename T>
bool readNumber(const json& object, const char* key, const std::string& where, double low, double high,
                std::optional<T>* value, std::string* error)
{
    if (!object.contains(key)) {
        return true;
    }
    const json& item = object[key];
    const bool integral = std::is_integral<T>::value;
    // For an integer T both 1.5 and 2.0 are refused, as JSON numbers with a fraction are stored as
    // floating point. The range is tested as double before the conversion to T, so 4294967297 for
    // "rate" is an error and cannot wrap to 1.
    if (!item.is_number() || (integral && !item.is_number_integer()) || item.get<double>() < low ||
        item.get<double>() > high) {
        char range[96];
        std::snprintf(range, sizeof range, "%s from %g to %g", integral ? "a whole number" : "a number", low, high);
        *error = where + ": \"" + key + "\" must be " + range;
        return false;
    }
    *value = item.get<T>();
    return true;
}

bool readCriterion(const json& object, const std::string& where, std::optional<Criterion>* criterion,
                   std::string* error)
{
    if (!object.contains("criterion")) {
        return true;
    }
    Criterion parsed;
    if (!object["criterion"].is_string() || !Criterion::parse(object["criterion"].get<std::string>(), &parsed)) {
        *error = where + ": \"criterion\" must be \"bit-exact\", \"full\", \"limited\" or \"psnr:DB\"";
        return false;
    }
    *criterion = parsed;
    return true;
}

// Unlike the readers it calls, this one needs its three keys; an absent rate or channels passes
// those calls and is caught by the empty optional after them.
bool readFormat(const json& object, const std::string& where, PcmFormat* format, std::string* error)
{
    std::string name;
    std::optional<int> rate;
    std::optional<int> channels;
    if (!readString(object, "format", where, &name, error) ||
        !readNumber(object, "rate", where, 1, 1 << 24, &rate, error) ||
        !readNumber(object, "channels", where, 1, 255, &channels, error)) {
        return false;
    }
    format->sample = sampleFormatFromName(name);
    if (format->sample == SampleFormat::Unknown || !rate || !channels) {
        *error = where + ": raw PCM needs \"format\" (u8, s8, s16le, s16be, s24le, s32le, s32be, f32le), \"rate\" "
                         "and \"channels\"";
        return false;
    }
    format->rate = *rate;
    format->channels = *channels;
    return true;
}

bool readReference(const json& object, const fs::path& base, const std::string& where, Reference* reference,
                   std::string* error)
{
    if (!checkKeys(object, {"file", "sha256", "md5", "bytes", "format", "rate", "channels"}, where, error)) {
        return false;
    }
    const int kinds = static_cast<int>(object.contains("file")) + static_cast<int>(object.contains("sha256")) +
                      static_cast<int>(object.contains("md5"));
    if (kinds != 1) {
        *error = where + ": give exactly one of \"file\", \"sha256\" and \"md5\"";
        return false;
    }
    if (object.contains("file")) {
        std::string file;
        if (!readString(object, "file", where, &file, error)) {
            return false;
        }
        reference->kind = Reference::File;
        reference->path = (base / file).lexically_normal().string();
        // One format key is enough to mark the file as raw, and readFormat then demands all three;
        // with none of them reference->format is not touched.
        reference->raw = object.contains("format") || object.contains("rate") || object.contains("channels");
        return !reference->raw || readFormat(object, where, &reference->format, error);
    }
    // The key is also the algorithm's name, and both names are known to algorithmFromName, so its
    // result needs no check.
    const char* key = object.contains("sha256") ? "sha256" : "md5";
    reference->kind = Reference::DigestOnly;
    Digest::algorithmFromName(key, &reference->algorithm);
    std::string digest;
    if (!readString(object, key, where, &digest, error)) {
        return false;
    }
    // Two digits a byte: SHA-256 has 32 bytes, MD5 16.
    const size_t hexDigits = reference->algorithm == Digest::Sha256 ? 64 : 32;
    if (digest.size() != hexDigits || digest.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        *error = where + ": \"" + key + "\" must be " + std::to_string(hexDigits) + " hexadecimal digits";
        return false;
    }
    // Digest::hex gives lower case, so upper-case digits are accepted but stored in its form.
    for (char& c : digest) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    reference->digest = digest;
    std::optional<int64_t> bytes;
    // The limit lies below 2^53, about 9.007e15, up to which a double holds whole numbers exactly,
    // so readNumber's comparison loses nothing.
    if (!readNumber(object, "bytes", where, 0, 9.0e15, &bytes, error)) {
        return false;
    }
    if (!bytes) {
        *error = where + ": a digest needs \"bytes\", the length of the digested PCM";
        return false;
    }
    reference->bytes = *bytes;
    return readFormat(object, where, &reference->format, error);
}

}  // namespace

// On false *manifest must not be used, as it may hold the entries read before the failure.
bool loadManifest(const std::string& path, const std::string& inputsOverride, Manifest* manifest, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    // Every object's keys, to refuse a key given twice (JSON leaves it open,
    // and the last one would silently win).
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    // keys is a stack with one set for each open object. In {"a":1,"b":{"a":2}} the inner "a" goes
    // into its own set and is fine; in {"a":1,"a":2} the second insert fails and duplicate becomes
    // "a". Only the first repeat is kept. Returning true keeps the parsed value, and the error is
    // raised after parsing.
    const json::parser_callback_t noDuplicates = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            keys.emplace_back();
        } else if (event == json::parse_event_t::object_end && !keys.empty()) {
            keys.pop_back();
        } else if (event == json::parse_event_t::key && !keys.empty() && parsed.is_string() &&
                   !keys.back().insert(parsed.get<std::string>()).second && duplicate.empty()) {
            duplicate = parsed.get<std::string>();
        }
        return true;
    };
    json root = json::parse(in, noDuplicates, false);
    if (root.is_discarded()) {
        *error = path + ": not valid JSON";
        return false;
    }
    if (!duplicate.empty()) {
        *error = path + ": the key \"" + duplicate + "\" is given twice in one object";
        return false;
    }
    const std::string top = path;
    if (!checkKeys(root, {"version", "inputs", "timeout_s", "codecs", "entries"}, top, error)) {
        return false;
    }
    std::optional<int> version;
    if (!readNumber(root, "version", top, 1, 1000, &version, error)) {
        return false;
    }
    if (!version) {
        *error = top + ": \"version\" is missing (this program reads version 1)";
        return false;
    }
    if (*version != kManifestVersion) {
        *error = top + ": version " + std::to_string(*version) + " is not the version 1 that this program reads";
        return false;
    }
    // The manifest's own folder. References resolve against it even when inputsOverride, which is
    // taken from the current directory, moves the inputs elsewhere.
    const fs::path base = fs::absolute(path).parent_path();
    std::string inputs = ".";
    if (!readString(root, "inputs", top, &inputs, error)) {
        return false;
    }
    const fs::path inputBase = inputsOverride.empty() ? base / inputs : fs::absolute(inputsOverride);
    std::optional<double> timeout;
    if (!readNumber(root, "timeout_s", top, 0.1, 86400, &timeout, error)) {
        return false;
    }
    std::map<std::string, CodecDefaults> codecs;
    if (root.contains("codecs")) {
        if (!root["codecs"].is_object()) {
            *error = top + ": \"codecs\" must map codec names to their defaults";
            return false;
        }
        for (const auto& item : root["codecs"].items()) {
            const std::string where = top + ": codec \"" + item.key() + "\"";
            CodecDefaults defaults;
            if (!checkKeys(item.value(), {"criterion", "max_offset", "length_tolerance_ms"}, where, error) ||
                !readCriterion(item.value(), where, &defaults.criterion, error) ||
                !readNumber(item.value(), "max_offset", where, 0, 1 << 22, &defaults.maxOffset, error) ||
                !readNumber(item.value(), "length_tolerance_ms", where, 0, 1 << 30, &defaults.lengthToleranceMs,
                            error)) {
                return false;
            }
            codecs[item.key()] = defaults;
        }
    }
    if (!root.contains("entries") || !root["entries"].is_array() || root["entries"].empty()) {
        *error = top + ": \"entries\" must be a non-empty array";
        return false;
    }
    manifest->path = path;
    manifest->entries.clear();
    std::set<std::string> names;
    for (size_t i = 0; i < root["entries"].size(); ++i) {
        const json& item = root["entries"][i];
        // Errors give the position, counted from 1, until the name is known; where is then rebuilt
        // with the name.
        std::string where = top + ": entry " + std::to_string(i + 1);
        if (!checkKeys(item,
                       {"name", "input", "codec", "options", "expect_exit", "reference", "criterion", "max_offset",
                        "length_tolerance_ms", "timeout_s"},
                       where, error)) {
            return false;
        }
        ManifestEntry entry;
        std::string input;
        if (!readString(item, "input", where, &input, error)) {
            return false;
        }
        if (input.empty()) {
            *error = where + ": \"input\" is missing";
            return false;
        }
        // The input path stands in as the name, so two entries for one input need a "name" on at
        // least one of them.
        entry.name = input;
        if (!readString(item, "name", where, &entry.name, error) ||
            !readString(item, "codec", where, &entry.codec, error)) {
            return false;
        }
        where = top + ": entry \"" + entry.name + "\"";
        if (!names.insert(entry.name).second) {
            *error = where + ": the name is used twice";
            return false;
        }
        // An absolute input replaces inputBase in the join. Normalising works on the text alone,
        // so a file that does not exist is not noticed here.
        entry.input = (inputBase / input).lexically_normal().string();
        if (item.contains("options")) {
            const json& options = item["options"];
            bool ok = options.is_array();
            for (size_t k = 0; ok && k < options.size(); ++k) {
                ok = options[k].is_string();
            }
            if (!ok) {
                *error = where + ": \"options\" must be an array of strings";
                return false;
            }
            for (const json& option : options) {
                entry.options.push_back(option.get<std::string>());
            }
        }
        std::optional<int> expectExit;
        std::optional<Criterion> criterion;
        std::optional<int64_t> maxOffset;
        std::optional<int> toleranceMs;
        std::optional<double> entryTimeout;
        if (!readNumber(item, "expect_exit", where, 0, 255, &expectExit, error) ||
            !readCriterion(item, where, &criterion, error) ||
            !readNumber(item, "max_offset", where, 0, 1 << 22, &maxOffset, error) ||
            !readNumber(item, "length_tolerance_ms", where, 0, 1 << 30, &toleranceMs, error) ||
            !readNumber(item, "timeout_s", where, 0.1, 86400, &entryTimeout, error)) {
            return false;
        }
        entry.expectExit = expectExit.value_or(0);
        if (item.contains("reference") &&
            !readReference(item["reference"], base, where + ": reference", &entry.reference, error)) {
            return false;
        }
        // An entry with another status may go without a reference, as makeManifest's refusal
        // entries do.
        if (entry.expectExit == 0 && entry.reference.kind == Reference::None) {
            *error = where + ": an entry expected to decode needs a \"reference\"";
            return false;
        }
        // Looked up with count first, because operator[] would add an empty element for a codec
        // that has no defaults.
        const CodecDefaults defaults = codecs.count(entry.codec) != 0 ? codecs[entry.codec] : CodecDefaults();
        Criterion fallback;
        fallback.kind = entry.reference.kind == Reference::DigestOnly ? Criterion::BitExact : Criterion::Limited;
        // If aac has the default full, an aac entry without a criterion gets full and one that
        // says limited gets limited; with neither, a digest gets bit-exact and a reference file
        // limited.
        entry.criterion = criterion.value_or(defaults.criterion.value_or(fallback));
        // A codec default that does not suit a digest is quietly replaced, so one codec can mix
        // digest and file references; a criterion in the entry itself is a contradiction and
        // fails.
        if (entry.reference.kind == Reference::DigestOnly && entry.criterion.kind != Criterion::BitExact) {
            // A digest tells equal from different, nothing finer.
            if (criterion) {
                *error = where + ": a digest reference can only be judged bit-exact";
                return false;
            }
            entry.criterion = fallback;
        }
        // value_or asks whether a value is present, not whether it is zero: an entry's 0 wins over
        // a codec's 100, and 4096 is used only when both are absent.
        entry.maxOffset = maxOffset.value_or(defaults.maxOffset.value_or(kDefaultMaxOffset));
        entry.lengthToleranceMs = toleranceMs.value_or(defaults.lengthToleranceMs.value_or(0));
        // The timeout has no default per codec: an entry's 5 beats the manifest's timeout_s of 60,
        // and without both kDefaultTimeoutSeconds applies.
        entry.timeoutSeconds = entryTimeout.value_or(timeout.value_or(kDefaultTimeoutSeconds));
        manifest->entries.push_back(entry);
    }
    return true;
}
