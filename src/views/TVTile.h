#pragma once

#include "client/TVEndpoint.h"
#include "views/TVTileBadge.h"

#include <QFrame>
#include <QList>

class QBoxLayout;
class QLabel;
class QWidget;

// One TV of the sidebar: its name, address and hardware on the left, a TV symbol
// on the right that turns green while the TV is the selected one, and under the
// selected TV's tile its storage chips.
//
// The whole tile is the click target. It is no push button, so that a TV's name
// never becomes a keyboard mnemonic; it takes the focus and is pressed with Space
// or Return, and screen readers meet it as a button named after the TV.
class TVTile : public QFrame {
    Q_OBJECT
public:
    explicit TVTile(const TVEndpoint& device, QWidget* parent = nullptr);

    // Each setter changes only what differs from what the tile shows, so that the
    // sidebar can pass every render's values on.
    void setDevice(const TVEndpoint& device);
    void setSelected(bool selected);
    // The chips, drawn only while the tile is selected.
    void setBadges(const QList<TVTileBadge>& badges);

    const TVEndpoint& device() const { return device_; }
    bool isSelected() const { return selected_; }

    // Does what a click does.
    void click();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showDevice();
    void showSymbol();
    void showBadges();
    void fitBadgeRow();

    TVEndpoint device_;
    bool selected_ = false;
    QList<TVTileBadge> badges_;
    bool pressed_ = false;

    QLabel* name_;
    QLabel* address_;
    QLabel* summary_;
    QLabel* symbol_;
    QWidget* badgeRow_;
    QBoxLayout* badgeLayout_;
};
