#pragma once
// Answers the next modal input dialog (QInputDialog::getText) with real key events, once it
// shows: the text typed over what it offered, then Return.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

// Called before the command that opens the dialog; offered, when given, receives the text the
// dialog offered. It must outlive that command.
inline void answerNextInputDialog(const QString& typed, QString* offered = nullptr) {
    QTimer::singleShot(0, [typed, offered] {
        QTRY_VERIFY(qobject_cast<QInputDialog*>(QApplication::activeModalWidget()));
        auto* field = QApplication::activeModalWidget()->findChild<QLineEdit*>();
        if (offered) *offered = field->text();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
    });
}
