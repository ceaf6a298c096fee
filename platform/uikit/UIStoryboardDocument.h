#pragma once

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIControl.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runtime {
class Class;
}

namespace uikit {

// An interface file read and checked against the runtime's classes: every
// class, outlet and action it names exists, and every outlet of a controller
// is connected. Nothing is made until a controller is instantiated.
struct UIStoryboardDocument {
    struct Action {
        std::string selector;
        UIControlEvents events;
    };

    struct Color {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 0;
    };

    struct View {
        const runtime::Class* cls = nullptr;
        std::string identifier;
        CGRect frame;
        std::optional<Color> backgroundColor;
        std::string accessibilityIdentifier;
        std::optional<std::string> text;   // labels
        std::optional<std::string> title;  // buttons, normal state
        std::vector<Action> actions;       // controls; the scene's controller is the target
        std::vector<View> subviews;
    };

    struct Outlet {
        std::string property;
        std::string destination;  // identifier of a view in the scene
    };

    struct Scene {
        std::string identifier;
        const runtime::Class* controllerClass = nullptr;
        View rootView;
        std::vector<Outlet> outlets;
    };

    std::filesystem::path path;
    std::vector<Scene> scenes;
    size_t initialScene = 0;

    // Null, with a message that names the file and the fault, when the file
    // can't be read, is not well-formed, or doesn't fit the classes it names.
    static std::shared_ptr<const UIStoryboardDocument> load(const std::filesystem::path& path, std::string& errorMessage);
};

} // namespace uikit
