// The two 8259s: masks, priority, end of interrupt, edge-triggered requests, cascade.
#include <gtest/gtest.h>

#include "machine/pic8259.h"
#include "serial/uart_regs.h"

namespace {

// Every test builds its own pair, so masks, in-service bits and line levels don't carry over from
// one test to the next. The reset leaves the vector bases at 0x08 for the master and 0x70 for the
// slave, and the expected vectors count from those until a test programs another base.
struct Pics {
    PicPair p;
    Pics() { pic_reset(&p); }
    void unmask_all() {
        pic_write(&p, PIC_MASTER_DATA, 0);
        pic_write(&p, PIC_SLAVE_DATA, 0);
    }
    // The line is up and down again with no acknowledge in between. To leave a request standing,
    // call pic_set_irq alone.
    void pulse(int irq) {
        pic_set_irq(&p, irq, true);
        pic_set_irq(&p, irq, false);
    }
    // ISR and IRR share the command port, and the last OCW3 picks which one a read returns.
    // Switching back to IRR restores the choice in force after reset.
    uint8_t isr(uint16_t cmd) {
        pic_write(&p, cmd, 0x0B);  // OCW3: read ISR
        uint8_t v = pic_read(&p, cmd);
        pic_write(&p, cmd, 0x0A);  // OCW3: read IRR
        return v;
    }
};

TEST(pic, power_on_masks_leave_only_timer_keyboard_and_cascade_open) {
    Pics c;
    EXPECT_EQ(pic_read(&c.p, PIC_MASTER_DATA), 0xF8);
    EXPECT_EQ(pic_read(&c.p, PIC_SLAVE_DATA), 0xFF);
}

TEST(pic, a_masked_request_waits_in_irr_until_unmasked) {
    Pics c;
    pic_set_irq(&c.p, 4, true);
    EXPECT_FALSE(c.p.int_output);
    EXPECT_EQ(pic_read(&c.p, PIC_MASTER_CMD), 0x10) << "IRR";
    // 0xE8 is 0xF8 with bit 4 cleared. The latched request raises the output without a new edge,
    // and its vector is 0x08 + 4 = 0x0C.
    pic_write(&c.p, PIC_MASTER_DATA, 0xE8);
    EXPECT_TRUE(c.p.int_output);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0C);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0x10);
    EXPECT_FALSE(c.p.int_output);
}

TEST(pic, lower_irq_number_wins_and_waits_for_nothing_below_it) {
    Pics c;
    c.unmask_all();
    pic_set_irq(&c.p, 4, true);
    pic_set_irq(&c.p, 3, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0B);
    EXPECT_FALSE(c.p.int_output) << "IRQ 4 waits while IRQ 3 is in service";
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    EXPECT_TRUE(c.p.int_output);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0C);
}

TEST(pic, a_higher_irq_nests_into_a_lower_one_and_eoi_ends_the_higher) {
    Pics c;
    c.unmask_all();
    pic_set_irq(&c.p, 4, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0C);
    pic_set_irq(&c.p, 3, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0B);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0x18);
    // Bits 3 and 4 are both in service here (0x08 + 0x10 = 0x18). The plain EOI names no IRQ and
    // clears the one of highest priority, which leaves 0x10.
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0x10);
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0x00);
}

TEST(pic, a_request_held_high_is_taken_once_and_a_new_edge_requests_again) {
    Pics c;
    c.unmask_all();
    pic_set_irq(&c.p, 4, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0C);
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    pic_set_irq(&c.p, 4, true);
    EXPECT_FALSE(c.p.int_output) << "no edge, no request";
    pic_set_irq(&c.p, 4, false);
    pic_set_irq(&c.p, 4, true);
    EXPECT_TRUE(c.p.int_output);
}

TEST(pic, a_request_dropped_before_acknowledge_is_withdrawn) {
    Pics c;
    c.unmask_all();
    c.pulse(4);
    EXPECT_FALSE(c.p.int_output);
    EXPECT_EQ(pic_acknowledge(&c.p), -1);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0);
}

TEST(pic, slave_irq_cascades_through_irq_2_with_its_own_vector) {
    Pics c;
    // 0xFB clears bit 2, since IRQ 10 is the slave's input 10 - 8 = 2. The master needs no write,
    // because its power-on mask 0xF8 already leaves the cascade input open.
    pic_write(&c.p, PIC_SLAVE_DATA, 0xFB);  // unmask IRQ 10
    pic_set_irq(&c.p, 10, true);
    EXPECT_TRUE(c.p.int_output);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x72);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0x04);
    EXPECT_EQ(c.isr(PIC_SLAVE_CMD), 0x04);
    // The acknowledge set an in-service bit in both chips, so each one needs its own EOI.
    pic_write(&c.p, PIC_SLAVE_CMD, PIC_EOI);
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0);
    EXPECT_EQ(c.isr(PIC_SLAVE_CMD), 0);
}

TEST(pic, slave_waits_while_the_master_still_serves_irq_2) {
    Pics c;
    c.unmask_all();
    pic_set_irq(&c.p, 9, true);
    pic_set_irq(&c.p, 8, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x70);
    pic_write(&c.p, PIC_SLAVE_CMD, PIC_EOI);
    EXPECT_FALSE(c.p.int_output) << "master EOI not yet sent";
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x71);
}

TEST(pic, set_priority_command_moves_the_lowest_and_c7_puts_it_back) {
    Pics c;
    c.unmask_all();
    pic_write(&c.p, PIC_MASTER_CMD, 0xC3);  // IRQ 3 lowest: IRQ 4 first
    pic_set_irq(&c.p, 3, true);
    pic_set_irq(&c.p, 4, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0C);
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    pic_write(&c.p, PIC_MASTER_CMD, PIC_SET_PRIORITY_7);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x0B);
    pic_write(&c.p, PIC_MASTER_CMD, PIC_EOI);
    // Both lines have stayed high since they were first raised. IRQ 4 has to fall before it can
    // give the new edge that competes with IRQ 0.
    pic_set_irq(&c.p, 3, false);
    pic_set_irq(&c.p, 4, false);
    pic_set_irq(&c.p, 4, true);
    pic_set_irq(&c.p, 0, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x08) << "IRQ 0 highest again";
}

TEST(pic, specific_eoi_ends_the_named_irq) {
    Pics c;
    c.unmask_all();
    pic_set_irq(&c.p, 4, true);
    pic_acknowledge(&c.p);
    pic_set_irq(&c.p, 3, true);
    pic_acknowledge(&c.p);
    // 0x60 plus the IRQ number. A plain EOI would have ended IRQ 3 and left 0x10 instead of 0x08.
    pic_write(&c.p, PIC_MASTER_CMD, 0x64);  // specific EOI, IRQ 4
    EXPECT_EQ(c.isr(PIC_MASTER_CMD), 0x08);
}

TEST(pic, initialisation_words_set_the_vector_base_and_clear_the_mask) {
    Pics c;
    pic_write(&c.p, PIC_MASTER_CMD, 0x11);   // ICW1: cascade, ICW4 follows
    // After ICW1 the data port takes the next three writes as ICW2 to ICW4, in that order. Only
    // then does a write there set the mask again, as 0xEF does below. IRQ 4 then gives 0x20 + 4 =
    // 0x24.
    pic_write(&c.p, PIC_MASTER_DATA, 0x20);  // ICW2: vectors 0x20-0x27
    pic_write(&c.p, PIC_MASTER_DATA, 0x04);  // ICW3: slave on IRQ 2
    pic_write(&c.p, PIC_MASTER_DATA, 0x01);  // ICW4: 8086 mode
    EXPECT_EQ(pic_read(&c.p, PIC_MASTER_DATA), 0);
    pic_write(&c.p, PIC_MASTER_DATA, 0xEF);
    EXPECT_EQ(pic_read(&c.p, PIC_MASTER_DATA), 0xEF);
    pic_set_irq(&c.p, 4, true);
    EXPECT_EQ(pic_acknowledge(&c.p), 0x24);
}

}  // namespace
