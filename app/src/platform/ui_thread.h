#pragma once

// The one way back to the UI thread, and the owner-thread checks of the
// objects that live there.
//
// Every state holder belongs to the UI thread; workers answer through
// futures. A continuation that touches its receiver must run on the UI thread
// and only while the receiver lives. `QFuture::then(receiver, …)` is not
// that: Qt 6.4 asserts on a continuation whose context object is gone (and
// release builds drop it without a word), and pages, players and screens are
// routinely deleted while their requests are under way. So the continuation
// runs in the application's context, behind a guard on the receiver.

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

namespace tovalin {

// Aborts (debug and sanitizer builds) when called off the thread that owns
// `owner`. Put it at the public entries of UI-thread objects.
inline void assertOwnerThread([[maybe_unused]] const QObject* owner) {
    Q_ASSERT_X(owner->thread() == QThread::currentThread(), "assertOwnerThread",
               "called off the thread that owns the object");
}

// The same for UI-thread objects that are not QObjects.
inline void assertUiThread() {
    Q_ASSERT_X(QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread(),
               "assertUiThread", "called off the UI thread");
}

// Runs `f` with the future's value on the UI thread once `future` finishes,
// if `receiver` still exists then. The returned future carries `f`'s result;
// when the receiver has gone it carries a default-constructed value instead
// (for a future result: a cancelled future, so chains after it stop).
template <typename T, typename F>
auto continueOnUi(QFuture<T> future, const QObject* receiver, F f) {
    QPointer<const QObject> guard(receiver);
    if constexpr (std::is_void_v<T>) {
        using R = std::invoke_result_t<F&>;
        return future.then(QCoreApplication::instance(), [guard, f = std::move(f)]() mutable -> R {
            if (!guard) return R();
            return f();
        });
    } else {
        using R = std::invoke_result_t<F&, const T&>;
        return future.then(QCoreApplication::instance(), [guard, f = std::move(f)](const T& value) mutable -> R {
            if (!guard) return R();
            return f(value);
        });
    }
}

// Calls `f(future)` on the UI thread once `future` finishes, unless
// `receiver` has gone by then. A future carries one continuation only, so a
// future that others hold too (a shared decode, a running scan that a second
// caller joins) is watched this way instead of continued.
template <typename T, typename F>
void watchOnUi(const QFuture<T>& future, QObject* receiver, F f) {
    assertOwnerThread(receiver);
    // The watcher is the receiver's child: it goes with it, and with it the
    // connection.
    auto* watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, f = std::move(f)]() mutable {
        watcher->deleteLater();
        f(watcher->future());
    });
    watcher->setFuture(future);
}

}  // namespace tovalin
