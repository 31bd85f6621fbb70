#pragma once
// The one-line status message over the chart and the alarms the user must
// see even with the application in the background. Any code may call these
// (main thread only). The status line itself is a field of the main window,
// which plugs itself in with SetStatusLineView; until then the text is only
// kept, so it shows as soon as a window arrives.
//
// Two kinds of text share the line. A message says something once: it shows
// at once and stays until it is cleared or something newer takes the line. A
// condition lasts (an alarm, saves that fail, input that comes too fast) and
// is posted again while it lasts, an alarm at every fix with a text that may
// change each time. Raised for the first time, or told as news (one more save
// that fails), a condition takes the line at once. Posted again, it leaves a
// message the line for kStatusTextSeconds, whatever its text; after that the
// newest condition takes the line back at that post, as it does when the
// message is cleared. Conditions take turns the same way, each keeping the
// line for kStatusTextSeconds; the text of the one shown changes at once.
// Released, a condition goes.
#include <cstdint>
#include <string>

// What shows the status line: the main window fills it.
class IStatusLineView
{
public:
    virtual ~IStatusLineView() = default;
    virtual void ShowStatusText(const std::string& text) = 0;
    virtual void HideStatusLine() = 0;
};

// Installs the view (not owned; null removes it) and shows the current state
// on it. Returns the one installed before.
IStatusLineView* SetStatusLineView(IStatusLineView* view);

// Shows `text`; an empty text clears the message as ClearStatusMessage does.
void SetStatusMessage(const std::string& text);
// Takes the message off the line; the newest condition still raised shows
// instead, else the line hides.
void ClearStatusMessage();
// Messages set so far. ClearStatusMessagesAfter(n) clears the message only
// when it was set after StatusMessageCount() returned n, so an end of a job
// clears what the job said and nothing older.
uint64_t StatusMessageCount();
void ClearStatusMessagesAfter(uint64_t count);

// How long whatever shows keeps the line before a condition posted again
// takes it over.
constexpr double kStatusTextSeconds = 5.0;
// Raises the condition `key` with `text`, or posts one raised already again
// with its text now (which then takes the line only as described above;
// `news`: at once, and it becomes the newest).
void RaiseStatusCondition(const std::string& key, const std::string& text, bool news = false);
void ReleaseStatusCondition(const std::string& key);

// Whether the status line is shown, and its text ("" when hidden).
bool IsStatusLineShown();
const std::string& GetStatusMessage();

// Raises an alarm: a desktop notification (the same id replaces an earlier
// one), the alarm sound unless it is still playing (or could not start less
// than kAlarmSoundSeconds ago), and "title\ntext" in the status line as a
// condition.
void PostUserNotification(uint32_t id, const std::string& title, const std::string& text);
// Withdraws the notification with that id and its text on the status line.
void RemoveUserNotification(uint32_t id);
// Withdraws every notification this process posted, before it returns: the
// application calls it as it ends, so no alarm of a gone process stays on
// the desktop.
void RemoveAllUserNotifications();

// The identifier of a notification id: lower-case hexadecimal without
// leading zeros (255 gives "ff").
std::string UserNotificationIdentifier(uint32_t id);
