#include "services/media_playlist.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "foundation/md5.h"

namespace torvex {
namespace {

// True also for an empty file.
bool EndsWithLineEnd(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) {
        return true;
    }
    in.seekg(-1, std::ios::end);
    return in.get() == '\n';
}

}  // namespace

std::string MediaPlaylist::IdOf(const std::string& path) {
    std::string id;
    HashName(path, id);
    return id;
}

void MediaPlaylist::Load() {
    paths_.clear();
    ids_.clear();
    if (file_.empty()) {
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (ids_.size() < kMaxItems && std::getline(in, line)) {
        // A file written on a system whose lines end "\r\n" reads the same.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        Keep(line);
    }
}

void MediaPlaylist::Keep(const std::string& line) {
    // A NUL ends the path where the system reads it: the item would be another file than its line.
    if (line.empty() || line.size() > kMaxLineBytes || line.find('\0') != std::string::npos) {
        return;
    }
    const std::filesystem::path path(line);
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, error)) {
        return;
    }
    const std::string id = IdOf(line);
    paths_.emplace(id, line);
    ids_.push_back(id);
}

bool MediaPlaylist::Append(const std::vector<std::string>& paths) {
    if (file_.empty()) {
        return false;
    }
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    if (!out) {
        return false;
    }
    // A last line written without its line end is ended first, so the two stay apart.
    if (!EndsWithLineEnd(file_)) {
        out << '\n';
    }
    for (const std::string& path : paths) {
        if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            continue;
        }
        out << path << '\n';
        out.flush();
    }
    return true;
}

bool MediaPlaylist::Delete() {
    std::error_code error;
    if (!file_.empty()) {
        std::filesystem::remove(file_, error);
    }
    return true;
}

std::string MediaPlaylist::LookupPath(const std::string& id) const {
    const auto found = paths_.find(id);
    return found == paths_.end() ? std::string() : found->second;
}

}  // namespace torvex
