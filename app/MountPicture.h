#pragma once
// The mount picture of the settings dialog: a small drawing of the sensor on
// its mount plate for each of the five mount kinds the dialog can show,
// chosen by the picture's number.

#include <QWidget>

class MountPicture : public QWidget {
    Q_OBJECT

public:
    // The five pictures.
    static constexpr int kPlain = 150;
    static constexpr int kCollar = 1000;
    static constexpr int kInsulatingRing = 149;
    static constexpr int kCollarAndRing = 148;
    static constexpr int kInversionRings = 156;

    explicit MountPicture(QWidget* parent = nullptr);

    void SetPicture(int picture);
    int Picture() const { return m_picture; }
    // The caption drawn under the picture.
    static QString Caption(int picture);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_picture = kPlain;
};
