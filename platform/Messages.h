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

// While it lives, the messages and questions of its own thread reach nobody and are only counted
// (questions are answered Abort): work done ahead on a worker thread reports nothing, and the
// user sees the message when the same work is done for the slice being shown.
class ThreadMessageSilence {
  public:
    ThreadMessageSilence();
    ~ThreadMessageSilence();
    ThreadMessageSilence(const ThreadMessageSilence&) = delete;
    ThreadMessageSilence& operator=(const ThreadMessageSilence&) = delete;

    std::size_t silenced() const { return silenced_; }

  private:
    friend void showMessage(const std::string& text);
    friend bool askOkAbort(const std::string& text);
    std::size_t silenced_ = 0;
    ThreadMessageSilence* previous_;
};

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
