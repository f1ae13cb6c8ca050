/*
 * Parses small HTML pages with PageModel::Parse and checks what the model makes of them: links,
 * anchors, forms and their fields, and the name and value pairs a form submits. Submission takes a
 * form and the pressed button, which DefaultButton can supply. Other tests go from a form and
 * field name to a field id with FindField, and from an id back to the field, its form or its
 * address. The fields and forms used are pointers and references into the parsed page, so each
 * test keeps the page alive while it uses them.
 */
#include "platform/page_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvex::platform {
namespace {

// The shape of the program's forms: two buttons named "Submit", a repeated field name, and every
// kind of control that a submission has to treat differently.
constexpr const char* kPrefsPage = R"(
<html><body>
<a href="CHANGEDISPLAY">picture</a>
<a name="top"></a>
<a href="/account/buycredit.aspx?a=1&amp;b=2">Add Funds</a>
<form name="prefs">
  <input type="hidden" name="hidden" value="PROFILE">
  <table><tr><td>
  <input name="fn" value="Ann">
  <input name="fn" value="second">
  <input type="password" name="pw">
  <input type="checkbox" name="dnd" checked>
  <input type="checkbox" name="away" value="1">
  <input type="radio" name="g" value="m">
  <input type="radio" name="g" value="f" checked>
  <select name="gender"><option value="0">Male</option><option selected>  Fe  male </option></select>
  <select name="first"><option disabled>x</option><option>y</option></select>
  <select name="many" multiple><option selected>a</option><option>b</option><option selected>c</option></select>
  <textarea name="note">line</textarea>
  <input name="off" value="z" disabled>
  <input value="nameless">
  <input type="reset" name="r"><input type="file" name="f"><button type="button" name="b">b</button>
  </td></tr></table>
  <input type="submit" name="Submit" value=" Ok ">
  <input type="submit" name="Submit" value=" Cancel ">
</form>
<form name="pstn"><input name="num"><button value="Dial">Dial</button></form>
</body></html>)";

// Keeps the order and the repeated names of the pairs, since a submission is compared entry by
// entry.
FormFields Fields(std::vector<std::pair<std::string, std::string>> pairs) {
    FormFields fields;
    for (auto& [name, value] : pairs) {
        fields.push_back({name, value});
    }
    return fields;
}

TEST(PageModelTest, ListsLinksAsWrittenAndAnchors) {
    const PageModel page = PageModel::Parse(kPrefsPage);
    // The link keeps its relative form, but the entity in the second one is decoded, so &amp;
    // arrives as a plain ampersand. An <a> with only a name counts as an anchor and not as a link.
    EXPECT_EQ(page.links(),
              (std::vector<std::string>{"CHANGEDISPLAY", "/account/buycredit.aspx?a=1&b=2"}));
    EXPECT_EQ(page.anchors(), std::vector<std::string>{"top"});
    ASSERT_EQ(page.forms().size(), 2u);
    EXPECT_EQ(page.forms()[0].name, "prefs");
    EXPECT_EQ(page.forms()[1].name, "pstn");
}

TEST(PageModelTest, SubmissionKeepsDocumentOrderAndPutsThePressedButtonUnderSubmit) {
    const PageModel page = PageModel::Parse(kPrefsPage);
    const PageForm& form = page.forms()[0];
    // The Cancel button is the last control inside the form, so it is the last field. The check of
    // its value guards the comparison below against a changed page.
    const PageField* cancel = &form.fields.back();
    ASSERT_EQ(cancel->value, " Cancel ");

    // Left out are the unchecked boxes, the disabled and nameless inputs, the reset, file and
    // plain buttons, and the OK button that was not pressed. A checked box without a value sends
    // "on", an option without one sends its text with the white space collapsed, a select with
    // nothing chosen sends its first enabled option, and a multiple select sends one entry for
    // each choice. The pressed button comes twice, under its own name and under "submit", with its
    // spaces kept.
    EXPECT_EQ(Submission(form, cancel), Fields({{"hidden", "PROFILE"},
                                                {"fn", "Ann"},
                                                {"fn", "second"},
                                                {"pw", ""},
                                                {"dnd", "on"},
                                                {"g", "f"},
                                                {"gender", "Fe male"},
                                                {"first", "y"},
                                                {"many", "a"},
                                                {"many", "c"},
                                                {"note", "line"},
                                                {"Submit", " Cancel "},
                                                {"submit", " Cancel "}}));
}

TEST(PageModelTest, DefaultButtonIsTheFirstEnabledSubmitButton) {
    const PageModel page = PageModel::Parse(kPrefsPage);
    const PageField* ok = page.forms()[0].DefaultButton();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->value, " Ok ");
    // A <button> without a type submits.
    const PageForm& pstn = page.forms()[1];
    // The button has no name, so only the "submit" entry appears. The text input without a value
    // is still sent, as an empty string.
    EXPECT_EQ(Submission(pstn, pstn.DefaultButton()), Fields({{"num", ""}, {"submit", "Dial"}}));

    const PageModel none =
        PageModel::Parse("<form name=f><input name=a value=1><input type=submit disabled></form>");
    // The form's one submit button is disabled, so there is no default. Submission accepts the
    // null pointer and adds no button entry.
    EXPECT_EQ(none.forms()[0].DefaultButton(), nullptr);
    EXPECT_EQ(Submission(none.forms()[0], nullptr), Fields({{"a", "1"}}));
}

TEST(PageModelTest, FindsFieldsByFormAndNameAndAddressesRepeatedNames) {
    const PageModel page = PageModel::Parse(
        "<form name=a><input name=x></form>"
        "<form name=b><input name=x><input name=y><input name=x></form>"
        "<form name=b><input name=z></form>");
    const FieldId bx = page.FindField("b", "x");
    // An id of 0 means that no field was found, so a real field never has it.
    ASSERT_NE(bx, 0u);
    EXPECT_NE(bx, page.FindField("a", "x"));
    EXPECT_EQ(page.FindField("b", "z"), 0u);  // only the first form of a name counts
    EXPECT_EQ(page.FindField("c", "x"), 0u);

    const PageForm& b = page.forms()[1];
    // The second form holds x, y and x, so its third field is the second one named x. The count
    // starts at 0, hence nth is 1.
    const auto second = page.AddressOf(b.fields[2].id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->form, "b");
    EXPECT_EQ(second->field, "x");
    EXPECT_EQ(second->nth, 1);
    // This field sits in the second form named b, which FindField never looks into. It gets no
    // address, since form and field name could not lead back to it.
    EXPECT_FALSE(page.AddressOf(page.forms()[2].fields[0].id));
}

TEST(PageModelTest, EveryFieldIsFoundInTheFormHoldingItWhenFormsNest) {
    // A form closed inside a formatting element takes the later loose field back, and a template
    // holds a form of its own inside another: either way a form's fields are not numbered in a
    // row.
    for (const char* html : {"<form name=a><i><input name=x></form><form name=b><input "
                             "name=y></form><input name=z>",
                             "<form name=a><input name=x><template><form name=b><input "
                             "name=y></form></template><input name=z></form>"}) {
        const PageModel page = PageModel::Parse(html);
        for (const PageForm& form : page.forms()) {
            for (const PageField& field : form.fields) {
                // Compares addresses and not contents: FormOf has to return the very element of
                // forms(). A lookup that took a form's ids for one unbroken range would fail,
                // because y of form b comes between x and z of form a.
                EXPECT_EQ(page.FormOf(field.id), &form) << html << " " << field.name;
                ASSERT_NE(page.Field(field.id), nullptr) << html << " " << field.name;
                EXPECT_EQ(page.Field(field.id)->name, field.name) << html;
                const auto address = page.AddressOf(field.id);
                ASSERT_TRUE(address) << html << " " << field.name;
                EXPECT_EQ(address->form, form.name) << html;
                EXPECT_EQ(address->field, field.name) << html;
            }
        }
        // An id that no field has gives null.
        EXPECT_EQ(page.Field(99), nullptr);
    }
}

TEST(PageModelTest, FieldsOutsideAFormBelongToNone) {
    const PageModel page = PageModel::Parse("<input name=loose><form name=f></form>");
    EXPECT_TRUE(page.forms()[0].fields.empty());
}

TEST(PageModelTest, WithoutRejectedDropsEveryRejectedCharacter) {
    EXPECT_EQ(WithoutRejected("a<b>c<<", "<>"), "abc");
    // With nothing to reject the text comes back unchanged.
    EXPECT_EQ(WithoutRejected("abc", ""), "abc");
}

}  // namespace
}  // namespace torvex::platform
