#pragma once
// Test double: a layer document's host that keeps the shown-layer list,
// answers every save dialog with Cancel and records dropped undo records.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layerdoc/LayerDocModel.h"

namespace orv::test {

class ShownOnlyHost : public orv::ILayerDocHost {
public:
    std::vector<int> ShownLayers() const override { return shown; }
    void SetShownLayers(std::vector<int> s) override { shown = std::move(s); }
    std::optional<std::filesystem::path> AskLayerPath(const CTiledImage&, const std::string&,
                                                      const std::filesystem::path&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> AskGroupPath(const std::string&) override {
        return std::nullopt;
    }
    void DropUndoRecords(const CTiledImage* image) override { dropped.push_back(image); }
    std::vector<int> shown;
    std::vector<const CTiledImage*> dropped;
};

}  // namespace orv::test
