/*
 * Reads the model's current selection on each call, so callers compare fresh keys.
 */
#include "views/SelectedDeviceKey.h"

#include "model/DwexMacModel.h"

std::optional<QString> selectedDeviceKey(const DwexMacModel& model) {
    const std::optional<TVEndpoint>& device = model.selectedDevice();
    if (!device)
        return std::nullopt;
    return device->id();
}
