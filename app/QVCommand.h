#pragma once
// One recorded edit: its type, the object that replays it and the state before and after.

#include <memory>

class QVCommand;
class QVUndoRedoContext;

// The kinds of edit. 4, 6, 9 and 16 have no name and replay nothing.
enum QVCommandType : int {
    QVCommandTypeExchangeProject = 0,
    QVCommandTypeUpdateProjectProperties = 1,
    QVCommandTypeAddSlides = 2,
    QVCommandTypeDeleteSlides = 3,
    QVCommandTypeMotionAdd = 5,
    QVCommandTypeMotionDelete = 7,
    QVCommandTypeAudioFadesAdd = 8,
    QVCommandTypeAudioFadesDelete = 10,
    QVCommandTypeDetachAudio = 11,
    QVCommandTypeRemoveTransition = 12,
    QVCommandTypeUpdateTransition = 13,
    QVCommandTypeSelected = 14,
    QVCommandTypeRemoveTrack = 15,
    QVCommandTypeExchangeTrack = 17,
    QVCommandTypeMuteTrack = 18,
    QVCommandTypeChangeColor = 19,
    QVCommandTypeChangeFont = 20,
    QVCommandTypeSlidePropertiesChanged = 21,
    QVCommandTypeSlidePositionChanged = 22,
    QVCommandTypeSlideTimeChanged = 23,
    QVCommandTypeCurrentTimestamp = 24,
    QVCommandTypeSplitSlide = 25,
};

// Replays commands (the application controller).
class QVCommandReceiver {
public:
    virtual ~QVCommandReceiver() = default;
    virtual void undoWithCommand(QVCommand& command) = 0;
    virtual void redoWithCommand(QVCommand& command) = 0;
};

class QVCommand {
public:
    explicit QVCommand(int commandType = 4)
        : m_commandType(commandType)
    {
    }
    static std::shared_ptr<QVCommand> initWithCommandType(int type) { return std::make_shared<QVCommand>(type); }

    int commandType() const { return m_commandType; }
    // Not owned: the receiver is the application controller, which outlives every command.
    QVCommandReceiver* receiver() const { return m_receiver; }
    void setReceiver(QVCommandReceiver* receiver) { m_receiver = receiver; }
    std::shared_ptr<QVUndoRedoContext> context() const { return m_context; }
    void setContext(std::shared_ptr<QVUndoRedoContext> context) { m_context = std::move(context); }

    void undo()
    {
        if (m_receiver)
            m_receiver->undoWithCommand(*this);
    }
    void redo()
    {
        if (m_receiver)
            m_receiver->redoWithCommand(*this);
    }

    // Whether replaying it changes the document (selection and cursor moves do not).
    bool changesDocument() const
    {
        return m_commandType != QVCommandTypeSelected && m_commandType != QVCommandTypeCurrentTimestamp;
    }

private:
    int m_commandType;
    QVCommandReceiver* m_receiver = nullptr;
    std::shared_ptr<QVUndoRedoContext> m_context;
};
