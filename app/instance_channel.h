#pragma once
// How a second start of the program hands its file to the window that
// already runs for the same user: the first instance listens on a local
// socket in the user's runtime folder (beside its instance lock); a second
// start with a file name connects, sends the file's absolute path as one
// UTF-8 line and waits for "ok". Only the user's own processes can reach the
// socket, as the folder is the user's.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace korvel::app {

inline constexpr char kInstanceSocketName[] = "korvel-lumquist.socket";
inline constexpr int kHandOverMilliseconds = 5000;

// The socket's path in the folder of the instance lock.
QString InstanceSocketPath(const QString& folder);

// The running instance's side.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceServer(QObject* parent = nullptr);
  // Listens at path; a socket left there by an instance that ended is
  // removed first (the caller holds the instance lock).
  bool Listen(const QString& path);

 signals:
  void FileHandedIn(const QString& path);

 private:
  void OnConnection();
  QLocalServer server_;
};

// The second start's side: true when the running instance took the file.
bool HandFileToRunningInstance(const QString& socketPath, const QString& file,
                               int milliseconds = kHandOverMilliseconds);

}  // namespace korvel::app
