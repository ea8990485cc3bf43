// The remote settings dialog's intensity, units and ghost fields: what
// typing keeps, what leaving an edit shows, what Accept stores in the
// puppet's record and the remote settings file, the full scale and open
// maximum of each sensor model, and the units switch.

#include "RemoteSettingsTestSupport.h"

#include "app/CLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

using namespace MainWindowId;

namespace {

class RemoteIntensityTest : public RemoteSettingsTest {
protected:
    // A fresh master whose dialog shows the intensity and ghost filters on,
    // a maximum of 1000 counts (no longer open) and a minimum of 100.
    void StartWithIntensityOn()
    {
        MakeWindow();
        window->OnInitDialog();
        Type(kSourceEdit, "/data/scan");
        ClickRemoteSettings();
        ClickInDialog(kIntensityEnable);
        ClickInDialog(kGhostEnable);
        TypeInDialog(kSnrMaxEdit, "1000");
        LeaveDialogEdit(kSnrMaxEdit);
        TypeInDialog(kSnrMinEdit, "100");
        LeaveDialogEdit(kSnrMinEdit);
    }
    ConfigRecord AcceptAndReadStored()
    {
        ClickInDialog(CProcessingToolDlg2::kAccept);
        ConfigRecord stored;
        EXPECT_TRUE(ReadRecord(HostPath(kRemoteConfigFileName), stored));
        return stored;
    }
    std::string DialogLabel(int id) { return Dialog().ControlAs<QLabel>(id)->text().toStdString(); }
};

double Snr(const ConfigRecord& r) { return r.SNR; }
double SnrMax(const ConfigRecord& r) { return r.SNR_MAX; }
double GhostIntensity(const ConfigRecord& r) { return r.GHOST_INTENSITY; }
double GhostRange(const ConfigRecord& r) { return r.GHOST_RANGE_M; }
double PointsPerPulse(const ConfigRecord& r) { return r.POINTS_PER_PULSE; }

// Sensor model 4 (full scale 1800, open maximum 1801 counts), in counts.
TEST_F(RemoteIntensityTest, TypedValuesFocusRulesAndTheStoredRecord)
{
    struct Case {
        int edit;
        const char* typed;
        const char* kept;  // after the typing filter
        const char* shown; // after the focus left the edit
        int other;         // an edit the focus rule changes, or 0
        const char* otherShown;
        double (*field)(const ConfigRecord&);
        float stored;
    };
    const Case cases[] = {
        {kSnrMinEdit, "150x", "150", "150", kSnrMaxEdit, "1000", Snr, 150},
        {kSnrMinEdit, "2000", "2000", "2000", kSnrMaxEdit, "1801", SnrMax, 1801}, // the maximum opens
        {kSnrMaxEdit, "700", "700", "700", kSnrMinEdit, "100", SnrMax, 700},
        {kSnrMaxEdit, "5000", "5000", "1801", kSnrMinEdit, "100", SnrMax, 1801},
        {kSnrMaxEdit, "-7-", "-7", "1801", 0, "", SnrMax, 1801},
        {kSnrMaxEdit, "50", "50", "50", kSnrMinEdit, "0", Snr, 0}, // below the minimum
        {kGhostIntensityEdit, "12345", "1234", "1234", 0, "", GhostIntensity, 1234},
        {kGhostRangeEdit, "0.1234567", "0.12345", "0.12345", 0, "", GhostRange, 0.12345f},
        {kPointsPerPulseEdit, "3x", "3", "3", 0, "", PointsPerPulse, 3},
        {kPointsPerPulseEdit, "4.7", "4.7", "4.7", 0, "", PointsPerPulse, 4},
        // The file keeps 1 to 5 points per pulse, and so does what the puppet gets.
        {kPointsPerPulseEdit, "9", "9", "9", 0, "", PointsPerPulse, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StartWithIntensityOn();
        TypeInDialog(c.edit, c.typed);
        EXPECT_EQ(DialogShown(c.edit), c.kept);
        LeaveDialogEdit(c.edit);
        EXPECT_EQ(DialogShown(c.edit), c.shown);
        if (c.other != 0) {
            EXPECT_EQ(DialogShown(c.other), c.otherShown);
        }
        const ConfigRecord stored = AcceptAndReadStored();
        EXPECT_FLOAT_EQ(static_cast<float>(c.field(stored)), c.stored);
        EXPECT_FLOAT_EQ(static_cast<float>(c.field(Dialog().Record())), c.stored);
        EXPECT_EQ(stored.ENABLE_SNR, 1);
        EXPECT_EQ(stored.ENABLE_GHOST, 1);
        EXPECT_EQ(stored.FILTER_UNITS, 0);
    }
}

// The master's record as its configuration file holds it, shown in the
// dialog with the full scale of its model. Its maximum reaches the puppet
// as the master had it, whatever model the dialog was made with.
TEST_F(RemoteIntensityTest, FullScaleAndOpenMaximumBySensorModel)
{
    struct Case {
        int32_t tqType;
        uint8_t unit;
        int32_t snr;
        int32_t snrMax;
        int fullScale;
        const char* label;
        const char* minShown;
        const char* maxShown;
        bool open;
        int32_t storedMax;
    };
    const Case cases[] = {
        {3, 0, 100, 700, 780, "TQ2", "100", "700", false, 700},
        {3, 0, 100, 780, 780, "TQ2", "100", "781", true, 781},     // at full scale: open
        {4, 0, 100, 0, 1800, "TQ3", "100", "1801", true, 1801},    // no maximum: open
        {6, 1, 1020, 1530, 2040, "TQ5", "500", "750", false, 1530}, // mVolts: x 1000 / 2040
        {5, 3, 0, 1020, 2040, "TQ4", "0", "32768", false, 1020},    // CC: x 65535 / 2040
        // Cyclone: 781 / 780 is past the spin's 1.001, which the maximum rule clamps to.
        {2, 2, 390, 5000, 780, "TQ2", "0.5000", "1.0010", true, 781},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tqType);
        ConfigRecord onDisk = NonDefaultRecord(c.unit);
        Put(onDisk.CFG_FILE_NAME, kConfigFileName);
        onDisk.TQ_TYPE = c.tqType;
        onDisk.SNR = c.snr;
        onDisk.SNR_MAX = c.snrMax;
        ASSERT_TRUE(ConfigRecord::WriteConfigFile(onDisk));
        MakeWindow();
        window->OnInitDialog();
        ClickRemoteSettings();
        EXPECT_EQ(Dialog().FullScale(), c.fullScale);
        EXPECT_EQ(Dialog().ControlAs<CLabel>(kSensorLabel)->text().toStdString(), c.label);
        EXPECT_EQ(DialogShown(kSnrMinEdit), c.minShown);
        EXPECT_EQ(DialogShown(kSnrMaxEdit), c.maxShown);
        EXPECT_EQ(Shown(kSnrMaxEdit), c.maxShown); // the master shows the same
        EXPECT_EQ(Dialog().SnrMaxOpen(), c.open);
        EXPECT_EQ(Dialog().ControlAs<QComboBox>(kUnitsCombo)->currentIndex(), c.unit);
        const ConfigRecord stored = AcceptAndReadStored();
        EXPECT_EQ(stored.SNR, c.snr);
        EXPECT_EQ(stored.SNR_MAX, c.storedMax);
        EXPECT_EQ(stored.FILTER_UNITS, c.unit);
        EXPECT_EQ(stored.TQ_TYPE, c.tqType);
    }
}

// Each switch shows the same counts in the new unit; Accept stores counts.
TEST_F(RemoteIntensityTest, UnitsSwitchShowsTheSameCountsAndAcceptStoresCounts)
{
    StartWithIntensityOn();
    TypeInDialog(kSnrMaxEdit, "1080");
    LeaveDialogEdit(kSnrMaxEdit);
    TypeInDialog(kSnrMinEdit, "720");
    LeaveDialogEdit(kSnrMinEdit);
    TypeInDialog(kGhostIntensityEdit, "360");
    auto* units = Dialog().ControlAs<QComboBox>(kUnitsCombo);
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->count(), 4);
    struct Step {
        int unit;
        const char* name;
        const char* min;
        const char* max;
        const char* ghost;
    };
    const Step steps[] = {
        {1, "mVolts", "400", "600", "200"},          // x 1000 / 1800
        {3, "CC", "26214", "39321", "13107"},        // x 65535 / 1800
        {2, "Cyclone", "0.4000", "0.6000", "0.2000"}, // x 1 / 1800
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        units->setCurrentIndex(s.unit);
        emit units->activated(s.unit);
        EXPECT_EQ(units->currentText().toStdString(), s.name);
        EXPECT_EQ(DialogShown(kSnrMinEdit), s.min);
        EXPECT_EQ(DialogShown(kSnrMaxEdit), s.max);
        EXPECT_EQ(DialogShown(kGhostIntensityEdit), s.ghost);
        for (int label : {kUnitLabelMin, kUnitLabelMax, kUnitLabelGhost})
            EXPECT_EQ(DialogLabel(label), s.name);
    }
    const ConfigRecord stored = AcceptAndReadStored();
    EXPECT_EQ(stored.FILTER_UNITS, 2);
    EXPECT_EQ(stored.SNR, 720);
    EXPECT_EQ(stored.SNR_MAX, 1080);
    EXPECT_EQ(stored.GHOST_INTENSITY, 360);
}

// Values a record may hold but the controls cannot: a unit past the last,
// a maximum above full scale, a ghost range past its spin, more points per
// pulse than the spin offers.
TEST_F(RemoteIntensityTest, LoadOfUnusualValues)
{
    Type(kSourceEdit, "/data/scan");
    ClickRemoteSettings();
    ConfigRecord& r = Dialog().Record();
    r.FILTER_UNITS = 9;
    r.TQ_TYPE = 0;
    r.SNR = 70000;
    r.SNR_MAX = 5000;
    r.GHOST_RANGE_M = 99.0f;
    r.GHOST_INTENSITY = 40;
    r.POINTS_PER_PULSE = 9;
    r.ENABLE_SNR = 0;
    r.ENABLE_GHOST = 1;
    Dialog().LoadControlsFromSettings();
    EXPECT_EQ(r.FILTER_UNITS, 9); // the record takes the unit shown at Accept
    EXPECT_EQ(Dialog().ControlAs<QComboBox>(kUnitsCombo)->currentText().toStdString(), "Cnts");
    EXPECT_EQ(DialogLabel(kUnitLabelMax), "Cnts");
    EXPECT_EQ(Dialog().FullScale(), 780);
    EXPECT_EQ(Dialog().ControlAs<CLabel>(kSensorLabel)->text().toStdString(), "TQ0");
    EXPECT_EQ(DialogShown(kSnrMinEdit), "70000");
    EXPECT_EQ(DialogShown(kSnrMaxEdit), "781");
    EXPECT_TRUE(Dialog().SnrMaxOpen());
    EXPECT_EQ(DialogShown(kGhostRangeEdit), "50.000");
    EXPECT_EQ(DialogShown(kGhostIntensityEdit), "40");
    EXPECT_EQ(DialogShown(kPointsPerPulseEdit), "9");
    EXPECT_FALSE(Dialog().ControlAs<QLineEdit>(kSnrMinEdit)->isEnabled());
    EXPECT_TRUE(Dialog().ControlAs<QLineEdit>(kGhostRangeEdit)->isEnabled());

    const ConfigRecord stored = AcceptAndReadStored();
    EXPECT_EQ(stored.FILTER_UNITS, 0);
    EXPECT_EQ(stored.SNR, 70000);
    EXPECT_EQ(stored.SNR_MAX, 781);
    EXPECT_FLOAT_EQ(stored.GHOST_RANGE_M, 50.0f);
    EXPECT_EQ(stored.GHOST_INTENSITY, 40);
    EXPECT_EQ(stored.POINTS_PER_PULSE, 5); // the file keeps 1 to 5
    EXPECT_EQ(Dialog().Record().POINTS_PER_PULSE, 5);
}

TEST_F(RemoteIntensityTest, FilterChecksEnableTheirFields)
{
    ClickRemoteSettings();
    struct Case {
        int check;
        int fields[4];
    } cases[] = {
        {kIntensityEnable, {kSnrMinEdit, kSnrMinSpin, kSnrMaxEdit, kSnrMaxSpin}},
        {kGhostEnable, {kGhostIntensityEdit, kGhostIntensitySpin, kGhostRangeEdit, kGhostRangeSpin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.check);
        for (bool on : {true, false}) {
            ClickInDialog(c.check);
            EXPECT_EQ(DialogChecked(c.check), on);
            for (int id : c.fields)
                EXPECT_EQ(Dialog().Control(id)->isEnabled(), on);
        }
    }
    // Points per pulse and the units belong to no filter.
    EXPECT_TRUE(Dialog().Control(kPointsPerPulseEdit)->isEnabled());
    EXPECT_TRUE(Dialog().Control(kUnitsCombo)->isEnabled());
}

} // namespace

// Every unit with every full scale: a record accepted without an edit, and
// one whose units were switched through all four, keeps its counts although
// the units show them rounded (100 counts are 56 mVolts at full scale 1800).
TEST_F(RemoteIntensityTest, AcceptWithoutAnEditKeepsTheCountsInEveryUnit)
{
    const struct {
        int32_t tqType;
        int32_t snrMax; // below the model's full scale, so it is not opened
    } models[] = {{3, 700}, {4, 1500}, {5, 1500}};
    Type(kSourceEdit, "/data/scan");
    for (const auto& model : models) {
        for (uint8_t unit = 0; unit < 4; ++unit) {
            SCOPED_TRACE(testing::Message() << "TQ_TYPE " << model.tqType << " unit " << static_cast<int>(unit));
            ClickRemoteSettings();
            if (!Dialog().Shown())
                ClickRemoteSettings();
            TypeInDialog(kSnrMaxEdit, "0.1"); // a maximum loaded as open stays open until one is typed
            LeaveDialogEdit(kSnrMaxEdit);
            ConfigRecord& r = Dialog().Record();
            r.TQ_TYPE = model.tqType;
            r.FILTER_UNITS = unit;
            r.ENABLE_SNR = r.ENABLE_GHOST = 1;
            r.SNR = 100;
            r.SNR_MAX = model.snrMax;
            r.GHOST_INTENSITY = 50;
            Dialog().LoadControlsFromSettings();
            ConfigRecord stored = AcceptAndReadStored();
            EXPECT_EQ(stored.SNR, 100);
            EXPECT_EQ(stored.SNR_MAX, model.snrMax);
            EXPECT_EQ(stored.GHOST_INTENSITY, 50);

            ClickRemoteSettings();
            auto* units = Dialog().ControlAs<QComboBox>(kUnitsCombo);
            for (int next = 1; next <= 4; ++next) {
                const int shown = (unit + next) % 4;
                units->setCurrentIndex(shown);
                emit units->activated(shown);
            }
            stored = AcceptAndReadStored();
            EXPECT_EQ(stored.FILTER_UNITS, unit);
            EXPECT_EQ(stored.SNR, 100);
            EXPECT_EQ(stored.SNR_MAX, model.snrMax);
            EXPECT_EQ(stored.GHOST_INTENSITY, 50);
        }
    }
}
