#pragma once

#include <string_view>

namespace zelk {

// The suction unit: its setting is one of the texts "off", "normal" and "boost".
//
// Owned by the Controller; commanded by the operating modes through a reference lent for
// one call. Plain data with no synchronisation. The setting is a view of one of the three
// texts, which are static: the driver allocates nothing, on the host or on a microcontroller.
class CleanerDriver {
public:
    CleanerDriver();

    void initialize();
    void startCleaning();
    void stopCleaning();
    // "boost" when boost is true, else "normal", whatever the previous setting (also "off").
    void decideSetting(bool boost);
    // False only for the exact text "off".
    bool isCleaning() const;
    // The setting; the text lives as long as the program.
    std::string_view currentMode() const;

private:
    std::string_view mode;
};

}  // namespace zelk
