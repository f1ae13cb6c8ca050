#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/form_body.h"
#include "tests/local_service/local_service_process.h"

namespace torvex {
namespace {

using test::Between;
using test::LocalServiceProcess;
using test::SignInBody;

TEST(DurabilityTest, EveryAnsweredOperationSurvivesAKill) {
    LocalServiceProcess service;
    ASSERT_TRUE(service.Start());
    const std::string aid = service.AddAccount("alice", "secret1", "Alice", "Able");
    const std::string sid =
        Between(service.Post("signin", SignInBody("alice", "secret1", service.Address(11), 51000)),
                "<SID>", "</SID>");
    ASSERT_FALSE(sid.empty());
    constexpr size_t kKillAfter = 25;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> answered;
    std::atomic<bool> stop{false};
    std::thread stream([&] {
        for (int i = 0; !stop && i < 1000; ++i) {
            const std::string answer = service.Post("add_call_log", FormBody()
                                                                        .Add("sid", sid)
                                                                        .Add("aid", aid)
                                                                        .Add("time", "t")
                                                                        .Add("who", "bob")
                                                                        .Add("type", i % 3)
                                                                        .Add("duration", i)
                                                                        .Add("display", "")
                                                                        .Text());
            const std::string id = Between(answer, "<ID>", "</ID>");
            std::lock_guard lock(mutex);
            if (id.empty()) {
                break;  // the service is gone
            }
            answered.push_back(id);
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        stop = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answered.size() >= kKillAfter || stop; });
    }
    service.Kill();
    stream.join();
    ASSERT_GE(answered.size(), kKillAfter);

    ASSERT_TRUE(service.Start());
    const std::string logs =
        service.Post("get_call_logs", FormBody().Add("sid", sid).Add("aid", aid).Text());
    for (const std::string& id : answered) {
        EXPECT_NE(logs.find("<CLOG><ID>" + id + "</ID>"), std::string::npos) << id;
    }
}

}  // namespace
}  // namespace torvex
