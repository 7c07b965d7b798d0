#pragma once

#include "platform/widgets/messageservice.h"

#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <utility>

// Answers every message box while it lives: records kind and text, then runs an optional
// action (for instance typing into a field) instead of waiting for a user.
class MessageRecorder
{
public:
    struct Box
    {
        r200::MessageService::Kind kind;
        QString text;
    };
    using Action = std::function<void(r200::MessageService::Kind, const QString &)>;

    explicit MessageRecorder(Action action = {})
        : m_action(std::move(action))
    {
        r200::MessageService::setHandler([this](r200::MessageService::Kind kind, const QString &text) {
            m_boxes.append({kind, text});
            if (m_action)
                m_action(kind, text);
        });
    }
    ~MessageRecorder() { r200::MessageService::setHandler({}); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    void setAction(Action action) { m_action = std::move(action); }
    const QList<Box> &boxes() const { return m_boxes; }
    int count() const { return int(m_boxes.size()); }
    QStringList texts() const
    {
        QStringList out;
        for (const Box &b : m_boxes)
            out << b.text;
        return out;
    }
    void clear() { m_boxes.clear(); }

private:
    Action m_action;
    QList<Box> m_boxes;
};
