/*
 * Answers every single-instance question as if this process were the only one. CheckFirstInstance
 * returns true, ForceForeground returns false, and the listener never listens. Block names and
 * paths are the given text unchanged.
 */
#include "platform/SingleInstance.h"

// Placeholder until the guard lands.
eSharedResources::eSharedResources(const QString& message) : std::runtime_error(message.toStdString()) {}
QString eSharedResources::Message() const { return QString::fromStdString(what()); }
tHandledObject::~tHandledObject() = default;
// The result is the created flag passed in, so a caller treats false as "opened an existing
// object".
bool tHandledObject::AssignHandle(const QString& name, int handle, bool created) {
    Name = name;
    Handle = handle;
    Created = created;
    return Created;
}
// The thrown message is only the object's name, and the error code is dropped.
void tHandledObject::RaiseCreateError(int) const { throw eSharedResources(Name); }
tSharedMem::tSharedMem(const QString& name, qint32 size) : Size(size) { Name = name; }
tSharedMem::~tSharedMem() = default;
QString tSharedMem::BlockFolder() { return {}; }
QString tSharedMem::BlockPath(const QString& name) { return name; }
QString FirstInstanceBlockName(const QString& title) { return title; }
bool CheckFirstInstance(const QString&) { return true; }
void ReleaseFirstInstance() {}
bool ForceForeground(qint32, const QString&) { return false; }
ActivationListener::ActivationListener(const QString&, QObject* parent) : QObject(parent) {}
ActivationListener::~ActivationListener() = default;
bool ActivationListener::isListening() const { return false; }
