/*
 * Keeps the suction setting as one of three texts; starting picks normal, while initializing and
 * stopping pick off, and any setting but off counts as cleaning.
 */
#include "zelk/CleanerDriver.hpp"

namespace zelk {
namespace {

constexpr std::string_view Off = "off";
constexpr std::string_view Normal = "normal";
constexpr std::string_view Boost = "boost";

}  // namespace

CleanerDriver::CleanerDriver() : mode(Off) {}

void CleanerDriver::initialize() { mode = Off; }

void CleanerDriver::startCleaning() { mode = Normal; }

void CleanerDriver::stopCleaning() { mode = Off; }

// Sets a setting even when off, so this call alone also starts cleaning.
void CleanerDriver::decideSetting(bool boost) { mode = boost ? Boost : Normal; }

bool CleanerDriver::isCleaning() const { return mode != Off; }

std::string_view CleanerDriver::currentMode() const { return mode; }

}  // namespace zelk
