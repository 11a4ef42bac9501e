// The bus device models against the behaviour a driver written for such parts expects.
#include "sim/chip/devices/devices.h"
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A controller's view of one I2C transfer.
bool i2c_write(sim_i2c_target_t *t, std::vector<uint8_t> bytes, uint64_t now = 0) {
    // A refused address ends the transfer before any byte goes out, so false can mean either a
    // busy device or, below, a refused byte.
    if (!sim_i2c_target_start(t, false, now)) {
        return false;
    }
    for (uint8_t b : bytes) {
        if (!sim_i2c_target_write(t, b)) {
            return false;
        }
    }
    sim_i2c_target_stop(t, now);
    return true;
}

// A refused address gives an empty vector, which cannot equal the bytes a test expects.
std::vector<uint8_t> i2c_read(sim_i2c_target_t *t, size_t n, uint64_t now = 0) {
    std::vector<uint8_t> out;
    if (sim_i2c_target_start(t, true, now)) {
        for (size_t i = 0; i < n; i++) {
            out.push_back(sim_i2c_target_read(t));
        }
        sim_i2c_target_stop(t, now);
    }
    return out;
}

TEST(I2cSensor, RegistersAutoIncrementAndConversionLatches) {
    sim_i2c_target_t t;
    sim_i2c_target_init(&t, sim_i2c_kind::sensor, 0x40);
    // A write of one byte only moves the register pointer; the read that follows starts there and
    // steps on by itself.
    ASSERT_TRUE(i2c_write(&t, {0x00}));
    EXPECT_EQ(i2c_read(&t, 7), (std::vector<uint8_t>{SIM_SENSOR_ID, 0, 0x08, 0x66, 0x0F, 0xA0, 1}));
    sim_i2c_sensor_set(&t, -1234, 5678);
    ASSERT_TRUE(i2c_write(&t, {0x02}));
    EXPECT_EQ(i2c_read(&t, 2), (std::vector<uint8_t>{0x08, 0x66}));   // not yet converted
    // Writing 1 to register 1 makes the values set above readable: -1234 reads as 0xFB2E and 5678
    // as 0x162E, high byte first.
    ASSERT_TRUE(i2c_write(&t, {0x01, 0x01}));
    ASSERT_TRUE(i2c_write(&t, {0x02}));
    EXPECT_EQ(i2c_read(&t, 4), (std::vector<uint8_t>{0xFB, 0x2E, 0x16, 0x2E}));
    EXPECT_FALSE(i2c_write(&t, {0x20}));   // no such register: not acknowledged
}

TEST(I2cEeprom, PageWriteWrapsInsideThePageAndReadWrapsAtTheEnd) {
    auto t = std::make_unique<sim_i2c_target_t>();
    sim_i2c_target_init(t.get(), sim_i2c_kind::eeprom, 0x50);
    // The first two bytes are the address, 0x001E = 30. With 32-byte pages 'a' and 'b' fill 30 and
    // 31, and 'c' and 'd' land on 0 and 1.
    ASSERT_TRUE(i2c_write(t.get(), {0x00, 0x1E, 'a', 'b', 'c', 'd'}, 0));
    // Inside the 5 ms write cycle the device does not acknowledge its address.
    EXPECT_FALSE(sim_i2c_target_start(t.get(), false, 1000000));
    // Times are in nanoseconds, so this is 6 ms, past the write cycle that began at 0.
    uint64_t later = 6000000;
    // Sending the address without data sets the read position and starts no write cycle, so the
    // read at the same time is answered.
    ASSERT_TRUE(i2c_write(t.get(), {0x00, 0x1E}, later));
    EXPECT_EQ(i2c_read(t.get(), 2, later), (std::vector<uint8_t>{'a', 'b'}));
    ASSERT_TRUE(i2c_write(t.get(), {0x00, 0x00}, later));
    EXPECT_EQ(i2c_read(t.get(), 2, later), (std::vector<uint8_t>{'c', 'd'}));   // wrapped to the page start
    ASSERT_TRUE(i2c_write(t.get(), {0x0F, 0xFF}, later));
    EXPECT_EQ(i2c_read(t.get(), 2, later), (std::vector<uint8_t>{0xFF, 'c'}));   // read wraps to 0
}

// SPI moves a byte each way at once, so the result is as long as out, and the bytes received
// during the command and address come first.
std::vector<uint8_t> spi(sim_spi_flash_t *f, std::vector<uint8_t> out, uint64_t now = 0) {
    std::vector<uint8_t> in;
    sim_spi_flash_select(f, true, now);
    for (uint8_t b : out) {
        in.push_back(sim_spi_flash_exchange(f, b, now));
    }
    sim_spi_flash_select(f, false, now);
    return in;
}

TEST(SpiFlash, IdentifiesProgramsOnlyClearingBitsAndErases) {
    auto f = std::make_unique<sim_spi_flash_t>();
    sim_spi_flash_init(f.get());
    EXPECT_EQ(spi(f.get(), {0x9F, 0, 0, 0}),
              (std::vector<uint8_t>{0xFF, SIM_SPI_FLASH_ID0, SIM_SPI_FLASH_ID1, SIM_SPI_FLASH_ID2}));
    // Without write enable a program does nothing.
    spi(f.get(), {0x02, 0x00, 0x01, 0x00, 0x12});
    // Index 4 is the first data byte, after one command and three address bytes. The fast read
    // 0x0B further down has one dummy byte more, hence index 5.
    EXPECT_EQ(spi(f.get(), {0x03, 0x00, 0x01, 0x00, 0})[4], 0xFF);
    spi(f.get(), {0x06});
    EXPECT_EQ(spi(f.get(), {0x05, 0})[1], 0x02);
    spi(f.get(), {0x02, 0x00, 0x01, 0xFF, 0xF0, 0x3C});   // wraps to the page start
    EXPECT_EQ(spi(f.get(), {0x05, 0})[1], 0x01);          // busy, write enable cleared
    EXPECT_EQ(spi(f.get(), {0x03, 0x00, 0x01, 0x00, 0}, 0)[4], 0xFF);   // busy: ignored
    uint64_t t = 1000000;
    EXPECT_EQ(spi(f.get(), {0x03, 0x00, 0x01, 0xFF, 0}, t)[4], 0xF0);
    EXPECT_EQ(spi(f.get(), {0x0B, 0x00, 0x01, 0x00, 0, 0}, t)[5], 0x3C);
    // The earlier program cleared write enable, so each program or erase needs its own 0x06.
    spi(f.get(), {0x06}, t);
    spi(f.get(), {0x02, 0x00, 0x01, 0x00, 0x0F}, t);   // only clears: 0x3C & 0x0F
    t += 1000000;
    EXPECT_EQ(spi(f.get(), {0x03, 0x00, 0x01, 0x00, 0}, t)[4], 0x0C);
    spi(f.get(), {0x06}, t);
    // The erase names 0x123, yet 0x100 reads back as 0xFF: it clears the whole sector around the
    // address.
    spi(f.get(), {0x20, 0x00, 0x01, 0x23}, t);
    t += 50000000;
    EXPECT_EQ(spi(f.get(), {0x03, 0x00, 0x01, 0x00, 0, 0}, t), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Drives a bus of thermometers the way a 1-Wire controller does: the line is the wired AND.
struct OneWireBus {
    std::vector<sim_onewire_therm_t *> devs;
    bool reset() {
        bool presence = false;
        for (auto *d : devs) {
            // The |= does not short-circuit, so each device sees the reset even after one has
            // answered.
            presence |= sim_onewire_reset(d);
        }
        return presence;
    }
    bool slot(bool written) {
        // The line idles high and a single device sending 0 pulls it low for all.
        bool line = true;
        for (auto *d : devs) {
            line &= sim_onewire_slot(d, written);
        }
        return line;
    }
    void write_byte(uint8_t b) {
        for (int i = 0; i < 8; i++) {
            slot((b >> i) & 1);
        }
    }
    uint8_t read_byte() {
        uint8_t b = 0;
        for (int i = 0; i < 8; i++) {
            // Bits arrive lowest first. Writing a 1 leaves the line free, so the devices decide
            // what is read.
            b |= (uint8_t)(slot(true) << i);
        }
        return b;
    }
    // The standard ROM search: every ROM on the bus, in search order.
    std::vector<uint64_t> search() {
        std::vector<uint64_t> found;
        int last_discrepancy = -1;
        uint64_t rom = 0;
        do {
            if (!reset()) {
                break;
            }
            write_byte(0xF0);
            int discrepancy = -1;
            for (int i = 0; i < 64; i++) {
                // Devices still taking part send their ROM bit, then its complement. Two zeros
                // mean that they disagree at this bit.
                bool b = slot(true), c = slot(true);
                bool dir;
                if (b && c) {
                    return found;   // nobody answered
                } else if (b != c) {
                    dir = b;
                } else {
                    // Before the last branch point the previous path is repeated, at it the 1 side
                    // is taken, and after it the 0 side. If two ROMs first differ at bit 12, pass
                    // one takes 0 and records 12; pass two takes 1 there, records nothing and ends
                    // the loop.
                    dir = i < last_discrepancy ? ((rom >> i) & 1) : i == last_discrepancy;
                    if (!dir) {
                        discrepancy = i;
                    }
                }
                rom = (rom & ~(1ull << i)) | ((uint64_t)dir << i);
                // Sending the chosen bit silences devices whose bit differs until the next reset.
                slot(dir);
            }
            found.push_back(rom);
            last_discrepancy = discrepancy;
        } while (last_discrepancy >= 0);
        return found;
    }
};

TEST(OneWireThermometer, SearchFindsEveryRomAndScratchpadCarriesValidCrc) {
    sim_onewire_therm_t a, b;
    sim_onewire_therm_init(&a, 0x0000A1B2C3D4ull, 25 * 16);
    // Temperatures count sixteenths of a degree: 25 * 16 = 400, and -168 is -10.5 degrees.
    sim_onewire_therm_init(&b, 0x000011223344ull, -10 * 16 - 8);
    OneWireBus bus{{&a, &b}};
    auto roms = bus.search();
    ASSERT_EQ(roms.size(), 2u);
    for (uint64_t rom : roms) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; i++) {
            bytes[i] = (uint8_t)(rom >> (8 * i));
        }
        EXPECT_EQ(bytes[0], 0x28);
        EXPECT_EQ(sim_crc8_onewire(bytes, 7), bytes[7]);
        // Address one device, convert, read its scratchpad.
        for (int cmd : {0x44, 0xBE}) {
            // Each command needs its own reset and ROM match (0x55). The scratchpad is read
            // straight after 0xBE, since another reset would end that command.
            ASSERT_TRUE(bus.reset());
            bus.write_byte(0x55);
            for (uint8_t x : bytes) {
                bus.write_byte(x);
            }
            bus.write_byte((uint8_t)cmd);
        }
        uint8_t scratch[9];
        for (auto &x : scratch) {
            x = bus.read_byte();
        }
        EXPECT_EQ(sim_crc8_onewire(scratch, 8), scratch[8]);
        // The low byte comes first: 0x58 and 0xFF make 0xFF58, which is -168 as a signed 16-bit
        // value.
        int16_t t = (int16_t)(scratch[0] | scratch[1] << 8);
        // The expected value is chosen by ROM, so the test does not depend on the order of the
        // search.
        EXPECT_EQ(t, memcmp(bytes, a.rom, 8) == 0 ? 400 : -168);
    }
    // Read ROM with a single device on the bus gives its ROM.
    OneWireBus one{{&a}};
    ASSERT_TRUE(one.reset());
    one.write_byte(0x33);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(one.read_byte(), a.rom[i]);
    }
}

}  // namespace
