#pragma once
// The message layer. Readers, decoders and the loader never open a dialog: they call
// showMessage or askOkAbort, which forward to the one installed handler (the window's modal
// boxes, the tool's standard error, or a test's recorder).
#include <cstddef>
#include <string>
#include <vector>

class MessageHandler {
  public:
    virtual ~MessageHandler() = default;
    virtual void showMessage(const std::string& text) = 0;
    // True for OK, false for Abort.
    virtual bool askOkAbort(const std::string& text) = 0;
};

void showMessage(const std::string& text);
bool askOkAbort(const std::string& text);
// How many messages and questions have been put to the user so far: a caller that must report
// a failure once can tell whether a step below it already did.
std::size_t messagesShown();

// Installs handler (nullptr restores the default, which writes to standard error) and returns
// the one it replaces.
MessageHandler* installMessageHandler(MessageHandler* handler);

// Records every message while it lives, then puts the previous handler back.
class ScopedMessageRecorder : public MessageHandler {
  public:
    explicit ScopedMessageRecorder(bool answerOk = true);
    ~ScopedMessageRecorder() override;
    ScopedMessageRecorder(const ScopedMessageRecorder&) = delete;
    ScopedMessageRecorder& operator=(const ScopedMessageRecorder&) = delete;

    void showMessage(const std::string& text) override;
    bool askOkAbort(const std::string& text) override;
    const std::vector<std::string>& messages() const { return messages_; }

  private:
    bool answerOk_;
    std::vector<std::string> messages_;
    MessageHandler* previous_;
};
