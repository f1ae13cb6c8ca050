#include "shell/template_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "foundation/resource_helpers.h"

namespace torvex {
namespace {

// A zip archive of stored (uncompressed) entries, written byte by byte so that tests can have
// what a zip tool would not make, such as two entries of one name.
class ZipBuilder {
public:
    ZipBuilder& Add(const std::string& name, const std::string& text) {
        entries_.emplace_back(name, text);
        return *this;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> zip;
        std::vector<uint8_t> directory;
        for (const auto& [name, text] : entries_) {
            const uint32_t offset = static_cast<uint32_t>(zip.size());
            const uint32_t crc = Crc32(text);
            const auto size = static_cast<uint32_t>(text.size());
            Put32(zip, 0x04034b50);
            Put16(zip, 20);  // version needed
            Put16(zip, 0);   // flags
            Put16(zip, 0);   // stored
            Put32(zip, 0);   // time and date
            Put32(zip, crc);
            Put32(zip, size);
            Put32(zip, size);
            Put16(zip, static_cast<uint16_t>(name.size()));
            Put16(zip, 0);  // extra field
            zip.insert(zip.end(), name.begin(), name.end());
            zip.insert(zip.end(), text.begin(), text.end());

            Put32(directory, 0x02014b50);
            Put16(directory, 20);  // made by
            Put16(directory, 20);  // needed
            Put16(directory, 0);
            Put16(directory, 0);
            Put32(directory, 0);
            Put32(directory, crc);
            Put32(directory, size);
            Put32(directory, size);
            Put16(directory, static_cast<uint16_t>(name.size()));
            Put16(directory, 0);  // extra field
            Put16(directory, 0);  // comment
            Put16(directory, 0);  // disk
            Put16(directory, 0);  // internal attributes
            Put32(directory, 0);  // external attributes
            Put32(directory, offset);
            directory.insert(directory.end(), name.begin(), name.end());
        }
        const auto directory_offset = static_cast<uint32_t>(zip.size());
        zip.insert(zip.end(), directory.begin(), directory.end());
        Put32(zip, 0x06054b50);
        Put16(zip, 0);
        Put16(zip, 0);
        Put16(zip, static_cast<uint16_t>(entries_.size()));
        Put16(zip, static_cast<uint16_t>(entries_.size()));
        Put32(zip, static_cast<uint32_t>(directory.size()));
        Put32(zip, directory_offset);
        Put16(zip, 0);  // comment
        return zip;
    }

private:
    static void Put16(std::vector<uint8_t>& out, uint16_t value) {
        out.push_back(value & 0xff);
        out.push_back(value >> 8);
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t value) {
        Put16(out, value & 0xffff);
        Put16(out, value >> 16);
    }
    static uint32_t Crc32(const std::string& text) {
        uint32_t crc = 0xffffffff;
        for (unsigned char byte : text) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
            }
        }
        return ~crc;
    }

    std::vector<std::pair<std::string, std::string>> entries_;
};

std::string Get(const TemplateStore& store, const std::string& name) {
    std::string out = "left over";
    store.GetTemplate(name, out);
    return out;
}

TEST(TemplateStoreTest, LookupIsExactAndCaseSensitive) {
    TemplateStore store;
    store.LoadArchive(ZipBuilder().Add("MAINSIGNIN.HTM", "<form name=signin>").Build(), "/p");

    EXPECT_EQ(Get(store, "MAINSIGNIN.HTM"), "<form name=signin>");
    for (const char* name : {"mainsignin.htm", "MainSignIn.htm", "MAINSIGNIN", "MAINSIGNIN.HTM ",
                             "MYCONTACTSDS.HTM", ""}) {
        EXPECT_EQ(Get(store, name), "") << name;
    }
    store.Clear();
    EXPECT_EQ(Get(store, "MAINSIGNIN.HTM"), "");
}

TEST(TemplateStoreTest, EntriesAreCutPointedAtTheImagesFolderAndFirstNameWins) {
    using namespace std::string_literals;
    const auto archive =
        ZipBuilder()
            .Add("ABOUT.HTM", "<img src=\":IMAGES:/x.gif\"><img src=\":IMAGES:/y.gif\">")
            .Add("CUT.HTM", "before\0after"s)
            .Add("PLAIN.HTM", "<img src=\"RES:LOGO.GIF\">")
            .Add("EMPTY.HTM", "")
            .Add("ABOUT.HTM", "the second ABOUT.HTM")
            .Build();
    TemplateStore store;
    store.LoadArchive(archive, "/opt/torvex");

    EXPECT_EQ(Get(store, "ABOUT.HTM"),
              "<img src=\"/opt/torvex/Images/x.gif\"><img src=\"/opt/torvex/Images/y.gif\">");
    EXPECT_EQ(Get(store, "CUT.HTM"), "before");
    EXPECT_EQ(Get(store, "PLAIN.HTM"), "<img src=\"RES:LOGO.GIF\">");
    EXPECT_EQ(Get(store, "EMPTY.HTM"), "");

    // A second archive adds, but replaces nothing.
    store.LoadArchive(ZipBuilder().Add("ABOUT.HTM", "x").Add("NEW.HTM", "new").Build(), "/q");
    EXPECT_EQ(Get(store, "NEW.HTM"), "new");
    EXPECT_EQ(Get(store, "ABOUT.HTM").substr(0, 22), "<img src=\"/opt/torvex/");
}

TEST(TemplateStoreTest, AnUnreadableArchiveAddsNothing) {
    const auto good = ZipBuilder().Add("A.HTM", "a").Build();
    const std::vector<std::vector<uint8_t>> broken = {
        {},
        std::vector<uint8_t>(200, 0x50),
        std::vector<uint8_t>(good.begin(), good.end() - 22),  // no end record
        std::vector<uint8_t>(good.begin() + 10, good.end()),  // offsets point elsewhere
    };
    for (std::size_t i = 0; i < broken.size(); ++i) {
        TemplateStore store;
        store.LoadArchive(ZipBuilder().Add("KEPT.HTM", "kept").Build(), "/p");
        store.LoadArchive(broken[i], "/p");
        EXPECT_EQ(Get(store, "A.HTM"), "") << i;
        EXPECT_EQ(Get(store, "KEPT.HTM"), "kept") << i;
    }
}

// Whatever pages resources/html holds as their screens are built, the program carries each one
// whole.
TEST(TemplateStoreTest, TheProgramsArchiveHoldsEveryPageOfTheTemplatesFolder) {
    TemplateStore store;
    store.LoadTemplates();
    const std::filesystem::path folder =
        std::filesystem::path(TORVEX_FIXTURES_DIR).parent_path().parent_path() / "resources" /
        "html";
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Pages that show pictures of the Images folder have it filled in.
        ReplaceImagesPath(text, GetProgramFolder());
        // The build deflates the entries, so this reads each text back through the inflater.
        EXPECT_EQ(Get(store, entry.path().filename().string()), text) << entry.path();
        ++pages;
    }
    EXPECT_GT(pages, 0);
}

TEST(ReplaceImagesPathTest, PointsEveryMarkerAtTheImagesFolder) {
    const struct {
        const char* page;
        const char* folder;
        const char* expected;
    } cases[] = {
        {":IMAGES:/pixel_black2.gif", "/opt/torvex", "/opt/torvex/Images/pixel_black2.gif"},
        {"<a>:IMAGES:/a.gif :IMAGES:/b.gif</a>", "/p", "<a>/p/Images/a.gif /p/Images/b.gif</a>"},
        {"<p>no pictures</p>", "/p", "<p>no pictures</p>"},
        {":images:/x.gif :IMAGES", "/p", ":images:/x.gif :IMAGES"},
        {"", "/p", ""},
    };
    for (const auto& c : cases) {
        std::string page = c.page;
        ReplaceImagesPath(page, c.folder);
        EXPECT_EQ(page, c.expected) << c.page;
    }
}

}  // namespace
}  // namespace torvex
