#include "shell/template_store.h"

#include <unzip.h>

#include <cstring>
#include <vector>

#include "foundation/resource_helpers.h"
#include "foundation/text_helpers.h"
#include "platform/resources.h"

namespace torvex {
namespace {

constexpr std::string_view kArchiveType = "HTMLZIP";
constexpr uint16_t kArchiveId = 370;

// minizip reads the archive through these callbacks straight from the program's memory; the
// stream is a read position over the archive's bytes.
struct MemoryStream {
    std::span<const uint8_t> bytes;
    ZPOS64_T position = 0;
};

voidpf ZCALLBACK OpenStream(voidpf opaque, const void* /*name*/, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) {
        return nullptr;
    }
    return opaque;
}

uLong ZCALLBACK ReadStream(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    auto* memory = static_cast<MemoryStream*>(stream);
    const ZPOS64_T left = memory->bytes.size() - memory->position;
    const uLong count = size < left ? size : static_cast<uLong>(left);
    if (count == 0) {
        return 0;
    }
    std::memcpy(buffer, memory->bytes.data() + memory->position, count);
    memory->position += count;
    return count;
}

uLong ZCALLBACK WriteStream(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK TellStream(voidpf /*opaque*/, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->position;
}

long ZCALLBACK SeekStream(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    auto* memory = static_cast<MemoryStream*>(stream);
    const ZPOS64_T size = memory->bytes.size();
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        base = memory->position;
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        base = size;
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
        return -1;
    }
    if (offset > size - base) {
        return -1;
    }
    memory->position = base + offset;
    return 0;
}

int ZCALLBACK CloseStream(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK StreamError(voidpf, voidpf) {
    return 0;
}

// The current entry's name, up to its first NUL; false when the entry cannot be read.
bool CurrentEntryName(unzFile archive, std::string& name, ZPOS64_T& unpacked_size) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    std::vector<char> buffer(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    name = buffer.data();
    unpacked_size = info.uncompressed_size;
    return true;
}

// The current entry's text: at most the size its header gives, up to the first NUL. What an entry
// that fails to unpack yields is whatever was unpacked before the failure.
std::string CurrentEntryText(unzFile archive, ZPOS64_T unpacked_size) {
    std::string text;
    if (unzOpenCurrentFile(archive) != UNZ_OK) {
        return text;
    }
    char chunk[16384];
    while (text.size() < unpacked_size) {
        const int count = unzReadCurrentFile(archive, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
    unzCloseCurrentFile(archive);
    if (text.size() > unpacked_size) {
        text.resize(unpacked_size);
    }
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

}  // namespace

void TemplateStore::LoadTemplates() {
    if (auto archive = platform::ProgramResources().Find(kArchiveType, kArchiveId)) {
        LoadArchive(*archive, GetProgramFolder());
    }
}

void TemplateStore::LoadArchive(std::span<const uint8_t> archive, std::string_view program_folder) {
    MemoryStream stream{archive};
    zlib_filefunc64_def functions{OpenStream, ReadStream,  WriteStream, TellStream,
                                  SeekStream, CloseStream, StreamError, &stream};
    // The name is not used: OpenStream hands minizip the stream it was given.
    unzFile zip = unzOpen2_64("", &functions);
    if (zip == nullptr) {
        return;
    }
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        std::string name;
        ZPOS64_T unpacked_size = 0;
        if (!CurrentEntryName(zip, name, unpacked_size)) {
            break;
        }
        std::string text = CurrentEntryText(zip, unpacked_size);
        ReplaceImagesPath(text, program_folder);
        templates_.emplace(std::move(name), std::move(text));
    }
    unzClose(zip);
}

void TemplateStore::GetTemplate(std::string_view name, std::string& out) const {
    out.clear();
    auto found = templates_.find(name);
    if (found != templates_.end()) {
        out = found->second;
    }
}

void ReplaceImagesPath(std::string& page, std::string_view program_folder) {
    ReplaceAll(page, ":IMAGES:", std::string(program_folder) + "/Images");
}

}  // namespace torvex
