/*
 * Splits a path into key and value name, and reads or writes that one value in the settings store.
 * ReadString, Exists and WriteText each open the key, do their work and close it again, so they
 * also end an Open made earlier by the caller. Query and Set work only between Open and Close.
 */
#include "foundation/reg_value.h"

namespace torvex {

RegValue::RegValue(std::string_view path, platform::Registry& root) : root_(root) {
    size_t separator = path.rfind('\\');
    if (separator == std::string_view::npos) {
        key_path_ = value_name_ = std::string(path);
    } else {
        key_path_ = std::string(path.substr(0, separator));
        value_name_ = std::string(path.substr(separator + 1));
    }
}

bool RegValue::Open(bool create) {
    open_ = (create && root_.CreateKey(key_path_)) || root_.KeyExists(key_path_);
    return open_;
}

std::optional<platform::RegData> RegValue::Query() const {
    if (!open_) {
        return std::nullopt;
    }
    return root_.QueryValue(key_path_, value_name_);
}

bool RegValue::Set(platform::RegType type, std::string_view bytes) {
    return open_ && root_.SetValue(key_path_, value_name_, {type, std::string(bytes)});
}

std::string RegValue::ReadString() {
    if (!Open(false)) {
        return {};
    }
    std::optional<platform::RegData> data = Query();
    Close();
    if (!data) {
        return {};
    }
    const std::string& bytes = data->bytes;
    // Without a NUL, find returns npos and substr keeps all the bytes.
    return bytes.substr(0, bytes.find('\0'));
}

bool RegValue::Exists() {
    if (!Open(false)) {
        return false;
    }
    bool found = Query().has_value();
    Close();
    return found;
}

bool RegValue::WriteText(std::string_view text) {
    if (!Open(true)) {
        return false;
    }
    std::string bytes(text);
    // The NUL is counted in the stored size; ReadString cuts it off again.
    bytes += '\0';
    bool written = Set(platform::RegType::kString, bytes);
    Close();
    return written;
}

}  // namespace torvex
