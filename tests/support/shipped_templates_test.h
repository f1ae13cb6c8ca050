#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/template_store.h"

namespace torvex::test {

// A fixture for screens built from the templates the program ships: they are loaded from the
// program's own archive before the test's members are made, and Templates() is what a screen
// reads them through by name.
class ShippedTemplatesTest : public ::testing::Test {
protected:
    ShippedTemplatesTest() { templates.LoadTemplates(); }

    std::function<void(std::string_view, std::string&)> Templates() const {
        return
            [this](std::string_view name, std::string& out) { templates.GetTemplate(name, out); };
    }

    TemplateStore templates;
};

}  // namespace torvex::test
