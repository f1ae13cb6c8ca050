#include "service/web_answer_table.h"

#include <utility>

namespace torvex {

bool WebAnswerTable::Register(WebRequestType type, Reader reader) {
    if (!reader || readers_.contains(type)) {
        return false;
    }
    readers_.emplace(type, std::move(reader));
    return true;
}

const WebAnswerTable::Reader* WebAnswerTable::Find(WebRequestType type) const {
    auto found = readers_.find(type);
    return found == readers_.end() ? nullptr : &found->second;
}

}  // namespace torvex
