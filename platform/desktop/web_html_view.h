#pragma once

#include <memory>

#include "platform/html_view.h"
#include "platform/resources.h"

namespace torvex::platform {

// The desktop HTML view, on WebKitGTK. The page's own scripts are off; the view's own script
// (page_script.h) reports links and submissions and applies the character filters. Pictures
// written "RES:name" come from the picture resources (type "RCDATA").
class WebHtmlView : public HtmlView {
public:
    // The picture resources must outlive the view.
    explicit WebHtmlView(const Resources& pictures = ProgramResources());
    ~WebHtmlView() override;

    void Show(bool shown) override;
    bool IsShown() const override;
    void* ToolkitWidget() override;
    void SetListener(Listener* listener) override;
    void LoadHtml(const std::string& html) override;
    void SetScrollbars(bool on) override;
    void SubmitForm(const std::string& form_name) override;
    void GotoAnchor(const std::string& anchor) override;
    FieldId FindField(const std::string& form_name, const std::string& field_name) const override;
    void SetRejectedChars(FieldId field, const std::string& rejected) override;
    void PlaceOver(ChildWindow& child, const Rect& rect) override;
    void ReportLayout(std::function<void(const std::string&)> report) override;

    // True once the page last loaded is parsed and its script has reported in.
    bool PageReady() const;

private:
    struct Impl;

    std::unique_ptr<Impl> impl_;
};

}  // namespace torvex::platform
