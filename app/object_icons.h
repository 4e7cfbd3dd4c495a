#pragma once
// The object pane's pictures, one per kind of item, drawn by code so that
// they stay sharp at any scaling (drawn_icon.h):
//   Database        the root item (the file): a drum
//   Table           "TABLES  " and its tables: a grid with a title row
//   Index           "INDEXES  " and its indexes: a key
//   View            "VIEWS  " and its views: an eye
//   Trigger         "TRIGGERS  " and its triggers: a lightning bolt
//   DeletedRecords  "DELETED RECORDS  " and its tables: a waste bin
//   LostAndFound    the table "lost_and_found": an open carton

#include <QIcon>

namespace korvel::app {

enum class ObjectKind { Database, Table, Index, View, Trigger, DeletedRecords, LostAndFound };

inline constexpr ObjectKind kAllObjectKinds[] = {
    ObjectKind::Database, ObjectKind::Table,          ObjectKind::Index,       ObjectKind::View,
    ObjectKind::Trigger,  ObjectKind::DeletedRecords, ObjectKind::LostAndFound};

inline constexpr int kObjectIconSize = 16;

// The kind's icon (made once, shared).
QIcon ObjectIcon(ObjectKind kind);

}  // namespace korvel::app
