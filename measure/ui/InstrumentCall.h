#pragma once
// Runs an instrument call off the GUI thread: the library may wait on the
// instrument, and the instrument's prompts must still reach the user. The GUI
// turns a local event loop under the busy window until the call returns.

#include <QEventLoop>
#include <QPointer>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

#include "widgets/StatusProgress.h"

namespace orv {

template <typename F>
auto RunInstrumentCall(F&& call, QWidget* parent = nullptr) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    CBusyDlg busy(parent);
    QEventLoop loop;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, int, std::optional<Result>> result{};
    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<Result>) {
                call();
            } else {
                result.emplace(call());
            }
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<Result>) {
        return std::move(*result);
    }
}

}  // namespace orv
