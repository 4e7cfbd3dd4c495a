/*
 * The server accepts any number of connections; each line read is a path, answered with ok and
 * emitted as FileHandedIn later. The client writes one line and waits, up to the given time at
 * each step, for the reply.
 */
#include "app/instance_channel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace korvel::app {

QString InstanceSocketPath(const QString& folder) {
  return QDir(folder).filePath(QString::fromLatin1(kInstanceSocketName));
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  // Restricts connections to the user's own processes.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::OnConnection);
}

bool InstanceServer::Listen(const QString& path) {
  // Without removing a socket left behind, listen would fail.
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

void InstanceServer::OnConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // Several lines arriving together are each handled.
      while (socket->canReadLine()) {
        const QString path = QString::fromUtf8(socket->readLine()).trimmed();
        // The ok is sent before the file is opened, so it confirms only that the path arrived.
        socket->write("ok\n");
        socket->flush();
        // Told once this handler is done: opening the file runs a dialog.
        if (!path.isEmpty()) {
          QTimer::singleShot(0, this, [this, path] { emit FileHandedIn(path); });
        }
      }
    });
  }
}

bool HandFileToRunningInstance(const QString& socketPath, const QString& file, int milliseconds) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(milliseconds)) return false;
  socket.write(QFileInfo(file).absoluteFilePath().toUtf8() + '\n');
  if (!socket.waitForBytesWritten(milliseconds)) return false;
  // The reply may arrive in parts, so reading waits until a whole line is there.
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(milliseconds)) return false;
  }
  return socket.readLine().trimmed() == "ok";
}

}  // namespace korvel::app
