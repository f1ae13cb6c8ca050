#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/q_lock.h"
#include "platform/clock.h"
#include "platform/timer_queue.h"

namespace torvex {

class CommandWorker;

// The session's timers, by name, with the period each is armed with. All are armed with value 0.
inline constexpr char kTimerNetDetect[] = "TIMER_NETDETECT";
inline constexpr char kTimerFirewall[] = "TIMER_FIREWALL";
inline constexpr char kTimerPstnPinhole[] = "TIMER_PSTNPINHOLE";
inline constexpr char kTimerProxyRegister[] = "TIMER_PROXY_REGISTER_TIMER";
inline constexpr char kTimerWeather[] = "TIMER_WEATHER";
inline constexpr char kTimerStocks[] = "TIMER_STOCKS";
inline constexpr char kTimerRss[] = "TIMER_RSS";

inline constexpr uint32_t kNetDetectPeriodMs = 20000;
inline constexpr uint32_t kFirewallPeriodMs = 9000;
inline constexpr uint32_t kPstnPinholePeriodMs = 10000;
inline constexpr uint32_t kProxyRegisterPeriodMs = 105000;
inline constexpr uint32_t kWeatherPeriodMs = 3600000;
inline constexpr uint32_t kStocksPeriodMs = 1200000;
inline constexpr uint32_t kRssPeriodMs = 240000;

class TimerService;

// One periodic timer of the service: it fires one period after arming, then every period.
class NamedTimer {
public:
    NamedTimer(TimerService* service, std::string name, int32_t value, uint32_t period_ms);
    // Does not disarm: the service disarms a timer before it deletes it.
    virtual ~NamedTimer();

    NamedTimer(const NamedTimer&) = delete;
    NamedTimer& operator=(const NamedTimer&) = delete;

    // True when the queue accepted the timer. A timer is armed once, never again.
    bool Arm(platform::TimerQueue& queue);
    // Returns once a firing in progress has finished; none follows.
    void Disarm();
    // Runs on the queue's thread.
    void OnFire();

private:
    platform::TimerQueue* queue_ = nullptr;
    platform::TimerQueue::TimerId timer_ = 0;  // 0 while not armed
    TimerService* service_;
    std::atomic<bool> cancelled_{false};
    uint32_t period_ms_;
    int32_t value_;
    std::string name_;
};

// The named periodic timers of one signed-in session. A firing only queues a CMD_TIMER command
// for the owner's worker, so the timers' work runs serially with every other core command.
class TimerService {
public:
    // A null owner detaches the service from the core: its firings post nothing.
    explicit TimerService(CommandWorker* owner,
                          platform::Clock& clock = platform::MonotonicClock());
    virtual ~TimerService();

    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Creates the timer queue. When this fails every later AddTimer fails too.
    bool Start();

    // Arms a timer that fires `period_ms` after now and then every `period_ms`, handing `value`
    // back with each firing. False when it cannot be armed (no queue), and for a name already
    // armed, whose first timer stays.
    bool AddTimer(const std::string& name, int32_t value, uint32_t period_ms);

    // Disarms and deletes the named timer; a firing in progress finishes first and none follows.
    // An unknown name is ignored.
    void RemoveTimer(const std::string& name);

    // True while a timer of that name is armed.
    bool HasTimer(const std::string& name) const;

    // Disarms and deletes every timer and the queue. Harmless when already stopped or not started.
    void Stop();

    // Runs on the queue's thread.
    void OnTimerFired(const std::string& name, int32_t value);

private:
    platform::Clock& clock_;
    std::unique_ptr<platform::TimerQueue> queue_;  // null while there is none
    std::map<std::string, std::unique_ptr<NamedTimer>> timers_;
    // Guards the map and the queue while timers are armed and disarmed. A firing never takes it,
    // so disarming may wait for a firing with it held.
    mutable qLock lock_;
    CommandWorker* owner_;
};

}  // namespace torvex
