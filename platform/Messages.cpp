#include "Messages.h"

#include <iostream>

namespace {

class StandardErrorHandler : public MessageHandler {
  public:
    void showMessage(const std::string& text) override { std::cerr << "message: " << text << '\n'; }
    bool askOkAbort(const std::string& text) override {
        showMessage(text);
        return true;
    }
};

StandardErrorHandler standardErrorHandler;
MessageHandler* installedHandler = &standardErrorHandler;
std::size_t shownCount = 0;
thread_local ThreadMessageSilence* threadSilence = nullptr;

} // namespace

void showMessage(const std::string& text) {
    if (threadSilence) {
        ++threadSilence->silenced_;
        return;
    }
    ++shownCount;
    installedHandler->showMessage(text);
}

bool askOkAbort(const std::string& text) {
    if (threadSilence) {
        ++threadSilence->silenced_;
        return false;
    }
    ++shownCount;
    return installedHandler->askOkAbort(text);
}

ThreadMessageSilence::ThreadMessageSilence() : previous_(threadSilence) {
    threadSilence = this;
}

ThreadMessageSilence::~ThreadMessageSilence() {
    threadSilence = previous_;
}

std::size_t messagesShown() {
    return shownCount;
}

MessageHandler* installMessageHandler(MessageHandler* handler) {
    MessageHandler* previous = installedHandler;
    installedHandler = handler ? handler : &standardErrorHandler;
    return previous;
}

ScopedMessageRecorder::ScopedMessageRecorder(bool answerOk)
    : answerOk_(answerOk), previous_(installMessageHandler(this)) {}

ScopedMessageRecorder::~ScopedMessageRecorder() {
    installMessageHandler(previous_);
}

void ScopedMessageRecorder::showMessage(const std::string& text) {
    messages_.push_back(text);
}

bool ScopedMessageRecorder::askOkAbort(const std::string& text) {
    messages_.push_back(text);
    return answerOk_;
}
