#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "remote/LifecycleTask.h"
#include "remote/ServicePhase.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/MainQueue.h"
#include "support/Uuid.h"

namespace velmarin {

// Starts, restarts and stops one long-lived service made from a configuration.
// Callers say what they want (serve with this, or stop); every accepted
// request becomes one task, the tasks run strictly one after another, and each
// request carries a generation so that a superseded one never overwrites the
// state of a newer one. Everything but start() and stop() runs on the main
// thread (the MainQueue given); create, destroy and onChange are called there.
template <class Configuration, class Session>
class ServiceLifecycle : public std::enable_shared_from_this<ServiceLifecycle<Configuration, Session>> {
public:
    struct Created {
        std::optional<Session> session;
        std::exception_ptr error;  // when there is no session
    };
    // Builds and starts a service for the configuration; calls `done` once,
    // from any thread. `stop` is set when the request has been superseded, so
    // it may give up early (failing with CancellationError).
    using Create = std::function<void(const Configuration&, const Uuid& generation, std::stop_token stop,
                                      std::function<void(Created)> done)>;
    // Shuts a service down and calls `done` once, from any thread, when it is down.
    using Destroy = std::function<void(const Session&, std::function<void()> done)>;
    using TaskHandle = std::shared_ptr<LifecycleTask>;

    static std::shared_ptr<ServiceLifecycle> make(std::shared_ptr<MainQueue> mainQueue, Create create,
                                                  Destroy destroy) {
        return std::shared_ptr<ServiceLifecycle>(
            new ServiceLifecycle(std::move(mainQueue), std::move(create), std::move(destroy)));
    }

    ServicePhase phase() const { return phase_; }
    const std::optional<Session>& service() const { return service_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::optional<Configuration>& configuration() const { return configuration_; }

    // Called with every phase assigned, also when it did not change.
    void setOnChange(std::function<void(ServicePhase)> onChange) { onChange_ = std::move(onChange); }
    // Called after phase, service, lastError or configuration was written
    // (service: every write; the others only when the value changed).
    void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    TaskHandle requestStart(const Configuration& configuration) { return request(configuration); }
    TaskHandle requestStop() { return request(std::nullopt); }

    // True only for the current generation while serving.
    bool isCurrent(const Uuid& generation) const {
        return generation == generation_ && phase_ == ServicePhase::serving;
    }

    // Blocking forms for threads other than the main one. start() does nothing
    // when `caller` is already stopped; a stop of `caller` while it waits
    // requests a stop, unless another request has been accepted meanwhile.
    // The outcome is read afterwards from phase() and lastError().
    void start(const Configuration& configuration, std::stop_token caller) {
        if (caller.stop_requested()) return;
        std::promise<std::pair<TaskHandle, Uuid>> accepted;
        auto handoff = accepted.get_future();
        auto self = this->shared_from_this();
        mainQueue_->post([self, configuration, &accepted] {
            auto task = self->requestStart(configuration);
            accepted.set_value({task, self->generation_});
        });
        auto [task, generation] = handoff.get();
        std::weak_ptr<ServiceLifecycle> weak = self;
        std::stop_callback onCancel(caller, [weak, generation = generation, queue = mainQueue_] {
            queue->post([weak, generation] {
                auto lifecycle = weak.lock();
                if (lifecycle && lifecycle->generation_ == generation) lifecycle->requestStop();
            });
        });
        task->wait();
    }

    void stop() {
        std::promise<TaskHandle> accepted;
        auto handoff = accepted.get_future();
        auto self = this->shared_from_this();
        mainQueue_->post([self, &accepted] { accepted.set_value(self->requestStop()); });
        handoff.get()->wait();
    }

private:
    ServiceLifecycle(std::shared_ptr<MainQueue> mainQueue, Create create, Destroy destroy)
        : mainQueue_(std::move(mainQueue)), create_(std::move(create)), destroy_(std::move(destroy)) {}

    TaskHandle request(const std::optional<Configuration>& wanted) {
        if (wanted == desired_ && operation_) {
            // Coalesced, except a start again after a failed or cancelled one.
            if (phase_ != ServicePhase::stopped || !wanted) return operation_;
        }
        desired_ = wanted;
        generation_ = Uuid::random();
        TaskHandle previous = operation_;
        if (previous) previous->cancel();
        assign(lastError_, std::optional<std::string>());
        if (service_ || previous) {
            setPhase(ServicePhase::stopping);
        } else {
            setPhase(wanted ? ServicePhase::starting : ServicePhase::stopped);
        }
        auto task = std::make_shared<LifecycleTask>();
        operation_ = task;
        const Uuid generation = generation_;
        auto self = this->shared_from_this();
        if (previous) {
            previous->onFinished([self, task, generation, wanted] {
                self->mainQueue_->post([self, task, generation, wanted] { self->proceed(task, generation, wanted); });
            });
        } else {
            mainQueue_->post([self, task, generation, wanted] { self->proceed(task, generation, wanted); });
        }
        return task;
    }

    void proceed(const TaskHandle& task, const Uuid& generation, const std::optional<Configuration>& wanted) {
        if (generation_ != generation) return task->finish();
        if (!service_) return createOrStop(task, generation, wanted);
        auto self = this->shared_from_this();
        destroy_(*service_, [self, task, generation, wanted] {
            self->mainQueue_->post([self, task, generation, wanted] {
                // Cleared even when a newer request came meanwhile: the service is gone.
                self->service_.reset();
                self->notify();
                self->assign(self->configuration_, std::optional<Configuration>());
                if (self->generation_ != generation) return task->finish();
                self->createOrStop(task, generation, wanted);
            });
        });
    }

    void createOrStop(const TaskHandle& task, const Uuid& generation, const std::optional<Configuration>& wanted) {
        if (!wanted) {
            setPhase(ServicePhase::stopped);
            return task->finish();
        }
        setPhase(ServicePhase::starting);
        auto self = this->shared_from_this();
        create_(*wanted, generation, task->token(), [self, task, generation, wanted](Created created) {
            self->mainQueue_->post([self, task, generation, wanted, created = std::move(created)]() mutable {
                self->finishCreate(task, generation, *wanted, std::move(created));
            });
        });
    }

    void finishCreate(const TaskHandle& task, const Uuid& generation, const Configuration& wanted, Created created) {
        if (created.session) {
            if (generation_ == generation && !task->isCancelled()) {
                service_ = std::move(created.session);
                notify();
                assign(configuration_, std::optional<Configuration>(wanted));
                setPhase(ServicePhase::serving);
                return task->finish();
            }
            // A superseded request's service never becomes the held one.
            auto self = this->shared_from_this();
            destroy_(*created.session, [self, task] { self->mainQueue_->post([task] { task->finish(); }); });
            return;
        }
        if (generation_ != generation) return task->finish();
        if (!isCancellation(created.error)) {
            assign(lastError_, std::optional<std::string>(errorText(created.error, "The service could not start.")));
        }
        setPhase(ServicePhase::stopped);
        task->finish();
    }

    void setPhase(ServicePhase phase) {
        assign(phase_, phase);
        if (onChange_) onChange_(phase);
    }

    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        notify();
    }

    void notify() {
        if (observer_) observer_();
    }

    std::shared_ptr<MainQueue> mainQueue_;
    Create create_;
    Destroy destroy_;
    ServicePhase phase_ = ServicePhase::stopped;
    std::optional<Session> service_;
    std::optional<std::string> lastError_;
    std::optional<Configuration> configuration_;
    std::function<void(ServicePhase)> onChange_;
    std::function<void()> observer_;
    std::optional<Configuration> desired_;
    Uuid generation_ = Uuid::random();
    TaskHandle operation_;
};

}  // namespace velmarin
