/*
 * Looks up Base's enums and signal records in Qt's meta-type system, by name and through QVariant.
 * The lookup by name works only after the registration made with the application object.
 */
#include "base/MetaTypes.h"

#include "base/NotifyListModel.h"
#include "base/Platform.h"
#include "base/PropertyBinding.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

namespace {

// Registered when the application object was made, under the names that
// queued connections and QVariant look up.
TEST(MetaTypes, RegisteredByName) {
    for (const char* name :
         {"Base::PropertyBinding::Mode", "Base::ListChangedSignalArgs",
          "Base::ListChangedSignalArgs::Action", "Base::Platform::Architecture",
          "Base::Platform::WindowsVersion", "Base::PropertyChangedSignalArgs", "Base::SignalArgs",
          "Base::NotifyListModel::Role", "Base::NotifySelectionModel::NotifySelectionFlags"}) {
        // An unregistered name gives UnknownType, and a queued connection with such an argument
        // could not deliver it.
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    }
}

TEST(MetaTypes, RecordsTravelInVariants) {
    QObject sender;
    // The record holds its sender as a pointer, so the copy must still name the same object.
    const QVariant variant = QVariant::fromValue(
        Base::ListChangedSignalArgs(&sender, Base::ListChangedSignalArgs::Move, 2, {}, 0, {}));
    const auto args = variant.value<Base::ListChangedSignalArgs>();
    EXPECT_EQ(args.sender(), &sender);
    EXPECT_EQ(args.action(), Base::ListChangedSignalArgs::Move);
    EXPECT_EQ(args.newIndex(), 2);
    EXPECT_EQ(QVariant::fromValue(Base::Platform::X64).value<Base::Platform::Architecture>(),
              Base::Platform::X64);
}

}  // namespace
