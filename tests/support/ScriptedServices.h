#pragma once

#include "console/service/ServiceFactory.h"

#include <functional>

// A service factory whose clients the test makes: each function receives the
// window client asked for and returns the port to use (nullptr when unset).
class ScriptedServices final : public ServiceFactory {
public:
    std::function<std::unique_ptr<LoginPort>(ServiceClient)> makeLogin;
    std::function<std::unique_ptr<ChatServicePort>(ServiceClient)> makeChat;
    std::function<std::unique_ptr<NewViewerPort>(ServiceClient)> makeNewViewer;
    std::function<std::unique_ptr<AppFunPort>(ServiceClient)> makeAppFun;

    std::unique_ptr<LoginPort> login(ServiceClient c) override { return makeLogin ? makeLogin(c) : nullptr; }
    std::unique_ptr<ChatServicePort> chat(ServiceClient c) override {
        return makeChat ? makeChat(c) : nullptr;
    }
    std::unique_ptr<NewViewerPort> newViewer(ServiceClient c) override {
        return makeNewViewer ? makeNewViewer(c) : nullptr;
    }
    std::unique_ptr<AppFunPort> appFun(ServiceClient c) override {
        return makeAppFun ? makeAppFun(c) : nullptr;
    }
};
