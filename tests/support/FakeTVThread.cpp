#include "support/FakeTVThread.h"

#include "faketv/FakeTV.h"

FakeTVThread::FakeTVThread() {
    thread_.start();
    context_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            tv_ = new FakeTV;
            tv_->listen();
        },
        Qt::BlockingQueuedConnection);
}

// The TV goes on its own thread, and the context comes back to this one, before the thread ends.
FakeTVThread::~FakeTVThread() {
    QThread* const home = QThread::currentThread();
    QMetaObject::invokeMethod(
        context_.get(),
        [this, home] {
            delete tv_;
            context_->moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void FakeTVThread::run(const std::function<void(FakeTV& tv)>& work) {
    QMetaObject::invokeMethod(
        context_.get(), [this, &work] { work(*tv_); }, Qt::BlockingQueuedConnection);
}
