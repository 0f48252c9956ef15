/*
 * Lets tools watch, fault and mirror a Controller through hooks that take over its event handling.
 * A friend class reaches the controller's lock, logic and hooks, saves and restores the logic's
 * state, copies a remote target's answers into the logic and plants faults. WatchHooks routes each
 * event to the remote target if one is set, otherwise through the fault plan, otherwise straight
 * to the logic, then publishes the state and tells the observer. The tooling setters install the
 * hooks on first use and drop them once observer, plan and remote are all unset.
 */
#include "zelk/tooling/Tooling.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "zelk/Modes.hpp"
#include "zelk/tooling/ControllerHooks.hpp"
#include "zelk/tooling/RemoteTarget.hpp"

namespace zelk {

// The tools' one way into a Controller and its logic (a friend of both): the lock, the
// state an event leaves, and what a fault changes in it.
class ControllerTooling {
public:
    using Admission = ControlLogic::Admission;

    // Everything an event can change, kept to be put back (a fault that ignores an event):
    // the state, and how many expiries were pending.
    struct Memento {
        tooling::Checkpoint state;
        // Only a count: restoring pops from the back down to it, so expiries queued by the event
        // go and older ones stay.
        std::uint64_t pending;
    };

    // These accessors take no lock; callers hold the controller's mutex themselves, as updateHooks
    // and the tooling functions do.
    static std::mutex& lock(Controller& controller) { return controller.stateMutex; }
    static ControlLogic& logic(Controller& controller) { return controller.logic; }
    static std::mutex& lock(const Controller& controller) { return controller.stateMutex; }
    static const ControlLogic& logic(const Controller& controller) { return controller.logic; }
    static std::unique_ptr<ControllerHooks>& hooks(Controller& controller) {
        return controller.hooks;
    }
    // Publishes without locking, so the caller must already hold the mutex.
    static void publish(Controller& controller) { controller.publishLocked(); }

    // Copies the flags, the mode pointer and each driver by value, plus the pending expiry count.
    static Memento save(const ControlLogic& logic) {
        return Memento{{logic.power, logic.isNowCharging, logic.currentMode, logic.batteryDriver,
                        logic.cleanerDriver, logic.dustSensorDriver, logic.motorDriver,
                        logic.obstacleSensorDriver},
                       logic.expiries_.pending()};
    }

    static void restore(ControlLogic& logic, const Memento& saved) {
        const tooling::Checkpoint& state = saved.state;
        logic.power = state.power;
        logic.isNowCharging = state.charging;
        logic.currentMode = state.mode;
        logic.batteryDriver = state.battery;
        logic.cleanerDriver = state.cleaner;
        logic.dustSensorDriver = state.dustSensor;
        logic.motorDriver = state.motor;
        logic.obstacleSensorDriver = state.obstacleSensor;
        // Expiries can only be removed from the back, so a saved count above the current one puts
        // none back.
        while (logic.expiries_.pending() > saved.pending) {
            logic.expiries_.popBack();
        }
    }

    // Makes the logic show what a target answered: the state of `step.code` and the motor's
    // heading flag. Every query reads the logic, so each then answers as the target would.
    static void mirror(ControlLogic& logic, const RemoteStep& step) {
        // Decoding uses the same table as any snapshot, so an unknown mode number reads as no mode
        // here too.
        const StateSnapshot state = decodeState(step.code);
        logic.power = state.powerOn;
        logic.isNowCharging = state.charging;
        OperatingMode* const modes[] = {&standbyMode(), &normalMode(), &boostMode(),
                                        &lowBatteryMode()};
        // The kind picks a mode by its number modulo four, so any value lands on one of the four
        // modes.
        logic.currentMode = state.hasCurrentMode
                                ? modes[static_cast<std::size_t>(state.modeKind) % std::size(modes)]
                                : nullptr;
        logic.batteryDriver.setLevel(state.batteryLevel);
        // Only the texts boost and normal count as cleaning; any other text stops the cleaner.
        if (state.cleanerMode == "boost" || state.cleanerMode == "normal") {
            logic.cleanerDriver.decideSetting(state.cleanerMode == "boost");
        } else {
            logic.cleanerDriver.stopCleaning();
        }
        if (state.dustSensorActive) {
            logic.dustSensorDriver.initialize();
        } else {
            logic.dustSensorDriver.deactivateDustSensor();
        }
        if (state.obstacleSensorActive) {
            logic.obstacleSensorDriver.initialize();
        } else {
            logic.obstacleSensorDriver.deactivateObstacleSensor();
        }
        MotorDriver& motor = logic.motorDriver;
        motor.initialize();  // stopped, heading front
        // Turns left from front until the heading matches; the cap of four turns ends the loop
        // even if none matches.
        for (int turns = 0; turns < 4 && motor.currentDirection() != state.motorDirection;
             ++turns) {
            motor.turnLeft();
        }
        // Driving forward and then backward sets the heading flag from the step, since backward
        // keeps running; a stopped target is stopped last, keeping that flag.
        motor.moveForward();
        if (!step.headsForward) {
            motor.moveBackward();
        }
        if (!state.motorMoving) {
            motor.stopMoving();
        }
    }

    // Plants `fault` after an event that the code handled (`taken`) as `admitted`; returns
    // whether the event now counts as taken.
    static bool plant(Controller& controller, const Fault& fault, ControllerEvent event,
                      Admission admitted, bool taken, int level,
                      const std::array<bool, 3>& obstacle, const Memento& before) {
        ControlLogic& logic = controller.logic;
        switch (fault.kind) {
            case FaultKind::None:
                break;
            case FaultKind::Mode:
                // OffModeValue turns power off with no mode; any other value turns power on and
                // picks a mode by value modulo four.
                if (fault.value == OffModeValue) {
                    logic.power = false;
                    logic.currentMode = nullptr;
                } else {
                    logic.power = true;
                    OperatingMode* const modes[] = {&standbyMode(), &normalMode(), &boostMode(),
                                                    &lowBatteryMode()};
                    logic.currentMode =
                        modes[static_cast<std::size_t>(fault.value) % std::size(modes)];
                }
                return true;
            case FaultKind::CleanerSetting:
                // Value 0 stops the cleaner, 2 sets boost, and any other value sets normal.
                if (fault.value == 0) {
                    logic.cleanerDriver.stopCleaning();
                } else {
                    logic.cleanerDriver.decideSetting(fault.value == 2);
                }
                return true;
            case FaultKind::Motor:
                if (logic.motorDriver.isMoving()) {
                    logic.motorDriver.stopMoving();
                } else {
                    logic.motorDriver.moveForward();
                }
                return true;
            case FaultKind::Heading:
                // Turns left until the heading's number equals the value, giving up after four
                // turns.
                for (int turns = 0;
                     turns < 4 &&
                     static_cast<int>(logic.motorDriver.currentDirection()) != fault.value;
                     ++turns) {
                    logic.motorDriver.turnLeft();
                }
                return true;
            case FaultKind::DustSensor:
                if (logic.dustSensorDriver.isActive()) {
                    logic.dustSensorDriver.deactivateDustSensor();
                } else {
                    logic.dustSensorDriver.initialize();
                }
                return true;
            case FaultKind::ObstacleSensor:
                if (logic.obstacleSensorDriver.isActive()) {
                    logic.obstacleSensorDriver.deactivateObstacleSensor();
                } else {
                    logic.obstacleSensorDriver.initialize();
                }
                return true;
            case FaultKind::Take:
                // A taken event stays taken; a refused one is applied anyway and counts as taken
                // if applying succeeds, while any other untaken admission stays untaken.
                return taken ||
                       (admitted == Admission::Refused && logic.apply(event, level, obstacle));
            case FaultKind::Ignore:
                // Puts back everything the event changed, dropping any expiry it queued, and
                // reports the event as ignored.
                restore(logic, before);
                return false;
            case FaultKind::Charging:
                // Flips the charging flag but leaves the event's taken result as it was.
                logic.isNowCharging = !logic.isNowCharging;
                return taken;
            case FaultKind::ChargeMore:
            case FaultKind::ChargeLess:
                // A charging step: the event charges, and the level rose.
                if ((event == ControllerEvent::Charge || event == ControllerEvent::ChargingTick) &&
                    logic.batteryDriver.level() > before.state.battery.level()) {
                    logic.batteryDriver.setLevel(logic.batteryDriver.level() +
                                                 (fault.kind == FaultKind::ChargeMore ? 1 : -1));
                }
                return taken;
            case FaultKind::ExpiryMissing:
                // Removes the newest expiry only if the event grew the pending count; otherwise
                // nothing changes.
                if (logic.expiries_.pending() > before.pending) {
                    logic.expiries_.popBack();
                }
                return taken;
            case FaultKind::ExpiryExtra:
                // Arms one more expiry through the controller, which expects the mutex already
                // held and does nothing while stopping.
                controller.armExpiryLocked();
                return taken;
        }
        // FaultKind::None and any value outside the listed kinds leave the result as it was.
        return taken;
    }
};

namespace {

// The hooks the tools set: an observer told every event, a fault plan asked after each.
class WatchHooks final : public ControllerHooks {
public:
    // Told each transition after the state is published.
    ControllerObserver* observer = nullptr;
    const FaultPlan* faultPlan = nullptr;

    // Runs under the controller's mutex in place of the logic's own handling: records the state
    // before, routes the event, then publishes.
    void handle(Controller& controller, ControllerEvent event, int level,
                const std::array<bool, 3>& obstacle, bool obstacleGiven) override {
        ControlLogic& logic = ControllerTooling::logic(controller);
        Transition transition{};
        transition.event = event;
        transition.before = logic.state();
        transition.motorMoving = logic.motor().isMoving();
        transition.obstacle = obstacle;
        // A remote target wins over a fault plan when both are set.
        if (remote != nullptr) {
            handleRemote(controller, transition, level, obstacle, obstacleGiven);
        } else if (faultPlan != nullptr) {
            handleFaulted(controller, transition, level, obstacle, obstacleGiven);
        } else {
            // An untaken event reports the state from before as its after-state.
            const bool taken = logic.handle(event, level, obstacle, obstacleGiven);
            transition.ignored = !taken;
            transition.after = taken ? logic.state() : transition.before;
        }
        ControllerTooling::publish(controller);
        if (observer != nullptr) {
            observer->onTransition(transition);
        }
    }

    // Returning false lets the controller run its own expiries; with a remote target, the target
    // moves time and each expiry it reports becomes one observed transition mirrored into the
    // logic.
    bool advance(Controller& controller, std::uint64_t time) override {
        if (remote == nullptr) {
            return false;
        }
        ControlLogic& logic = ControllerTooling::logic(controller);
        expiries_.clear();
        // If the target fails, nothing is mirrored or published, yet true is still returned, so
        // the controller moves its clock without running expiries.
        if (remote->advance(time, expiries_)) {
            for (const RemoteRun& run : expiries_) {
                // A run stands for count expiries with the same answer, so it is mirrored and
                // reported once per expiry.
                for (std::uint32_t i = 0; i < run.count; ++i) {
                    Transition transition{};
                    transition.event = ControllerEvent::BoostExpiry;
                    transition.before = logic.state();
                    transition.motorMoving = logic.motor().isMoving();
                    ControllerTooling::mirror(logic, run.step);
                    transition.ignored = !run.step.taken;
                    transition.after = run.step.taken ? logic.state() : transition.before;
                    if (observer != nullptr) {
                        observer->onTransition(transition);
                    }
                }
            }
            ControllerTooling::publish(controller);
        }
        return true;
    }

    // Events and clock go to this target instead of the local logic while it is set.
    RemoteTarget* remote = nullptr;

private:
    // The event of `transition` on the remote target: what it answered, or nothing if it did
    // not (the target keeps the failure).
    void handleRemote(Controller& controller, Transition& transition, int level,
                      const std::array<bool, 3>& obstacle, bool obstacleGiven) const {
        ControlLogic& logic = ControllerTooling::logic(controller);
        RemoteStep after;
        // On failure the logic is left untouched and the event reports as ignored.
        if (remote->event(transition.event, level, obstacle, obstacleGiven, after)) {
            ControllerTooling::mirror(logic, after);
            transition.ignored = !after.taken;
            transition.after = after.taken ? logic.state() : transition.before;
        } else {
            transition.ignored = true;
            transition.after = transition.before;
        }
    }

    std::vector<RemoteRun> expiries_;  // a wait's, kept for the next

    // The event of `transition` with the fault plan's fault, if any, planted.
    void handleFaulted(Controller& controller, Transition& transition, int level,
                       const std::array<bool, 3>& obstacle, bool obstacleGiven) const {
        ControlLogic& logic = ControllerTooling::logic(controller);
        // Saved before the event, so a fault can roll the logic back or compare against it.
        const ControllerTooling::Memento before = ControllerTooling::save(logic);
        // Admission is asked first and the event applied only if taken, so a refused event leaves
        // the logic as it was unless a Take fault applies it.
        const ControlLogic::Admission admitted = logic.admits(transition.event, obstacleGiven);
        bool taken = admitted == ControlLogic::Admission::Taken &&
                     logic.apply(transition.event, level, obstacle);
        transition.ignored = !taken;
        transition.after = taken ? logic.state() : transition.before;
        // The plan sees the transition as the code produced it, and the result is recomputed once
        // the fault is planted.
        if (const Fault fault = faultPlan->faultAt(transition); fault.kind != FaultKind::None) {
            taken = ControllerTooling::plant(controller, fault, transition.event, admitted, taken,
                                             level, obstacle, before);
            transition.ignored = !taken;
            transition.after = taken ? logic.state() : transition.before;
        }
    }
};

// The controller's hooks, made where the first tool is set; dropped when none is left.
template <typename Set>
void updateHooks(Controller& controller, Set&& set) {
    // Holds the controller's mutex so the hooks are never swapped while an event runs through
    // them.
    std::scoped_lock lock(ControllerTooling::lock(controller));
    std::unique_ptr<ControllerHooks>& hooks = ControllerTooling::hooks(controller);
    if (hooks == nullptr) {
        // Hooks are made on first use, so a controller with no tools pays only a null test per
        // event.
        hooks = std::make_unique<WatchHooks>();
    }
    auto& watch = static_cast<WatchHooks&>(*hooks);
    set(watch);
    // Once all three are cleared the hooks go, and events take the plain path again.
    if (watch.observer == nullptr && watch.faultPlan == nullptr && watch.remote == nullptr) {
        hooks.reset();
    }
}

}  // namespace

namespace tooling {

Checkpoint checkpoint(const Controller& controller) {
    std::scoped_lock lock(ControllerTooling::lock(controller));
    return ControllerTooling::save(ControllerTooling::logic(controller)).state;
}

void restore(Controller& controller, const Checkpoint& saved) {
    std::scoped_lock lock(ControllerTooling::lock(controller));
    ControlLogic& logic = ControllerTooling::logic(controller);
    // Clears every expiry first, so the restore with a count of zero has nothing to pop and the
    // restored state starts with an empty queue.
    logic.clearExpiries();
    ControllerTooling::restore(logic, {saved, 0});
    ControllerTooling::publish(controller);
}

void setObserver(Controller& controller, ControllerObserver* observer) {
    updateHooks(controller, [observer](WatchHooks& watch) { watch.observer = observer; });
}

void setFaultPlan(Controller& controller, const FaultPlan* plan) {
    updateHooks(controller, [plan](WatchHooks& watch) { watch.faultPlan = plan; });
}

void setRemote(Controller& controller, RemoteTarget* target) {
    updateHooks(controller, [target](WatchHooks& watch) { watch.remote = target; });
}

}  // namespace tooling
}  // namespace zelk
