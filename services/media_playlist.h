#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace torvex {

// The media player's list of the user's own files, kept in a per-user text file: one full path a
// line, lines only ever appended, the whole file deleted at once. An item's id is HashName of its
// path, so the same path in other letter cases has the same id.
//
// The file is read back as a list of paths and nothing else: a line that does not name an
// existing plain file, or that holds a NUL, is skipped, so nothing in it is ever run or fetched.
class MediaPlaylist {
public:
    // Longer lines, and the lines after this many items, are skipped.
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr std::size_t kMaxItems = 10000;

    // An empty file name keeps the list empty and refuses every change.
    explicit MediaPlaylist(std::string file) : file_(std::move(file)) {}

    // Reads the file again from its start; a file that cannot be read leaves the list empty.
    void Load();
    // Appends each path as a line and flushes after each, after ending a last line that was
    // left without its line end; a path with a line break or a NUL in it, which would not read
    // back as itself, is left out. False when the file cannot be opened for appending.
    bool Append(const std::vector<std::string>& paths);
    // Deletes the file (the list stays as it is until the next Load); true.
    bool Delete();
    // The path kept under the id; empty for an unknown one. An id read twice keeps its first path.
    std::string LookupPath(const std::string& id) const;
    // The ids in the order of the file's lines; a line there twice gives its id twice.
    const std::vector<std::string>& Ids() const { return ids_; }

    static std::string IdOf(const std::string& path);

private:
    void Keep(const std::string& line);

    std::string file_;
    std::map<std::string, std::string> paths_;
    std::vector<std::string> ids_;
};

}  // namespace torvex
