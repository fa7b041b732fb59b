// The settings interface: the user's settings (UI language, video output,
// picture position and size, ...) as the middleware reads and writes them
// through one process-wide object. The settings store itself belongs to the
// host application, which derives from SetupClass, and installs its object
// with SetupClass::SetInstance before the middleware runs.
#pragma once

#include <cstddef>
#include <cstdint>

// A rectangle as slot 11 hands it out by value.
struct SetupRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(SetupRect) == 16, "four signed words");

// The TV-system record of slot 36, returned by value; its callers read the
// first two words.
struct SETUP_TV_SYSTEM {
    int32_t tvSystem;  // TV-system code the board maps to a video standard (1 to 5)
    int32_t flag;      // non-zero: set
    int32_t reserved[2];
};
static_assert(sizeof(SETUP_TV_SYSTEM) == 16, "four words");
static_assert(offsetof(SETUP_TV_SYSTEM, flag) == 4, "flag is the second word");

// The virtual slots after the two destructor slots (0 complete, 1 deleting),
// in table order. OP(slot, result, name, parameters) is an operation the
// middleware calls; OPEN(slot) is an operation of the settings store that
// nothing here calls, declared so that every slot keeps its number; RECT(11)
// is GetDefaultRect, the one slot the interface implements itself.
//   12, 13   the UI language (string-table index 0 to 14): resource manager
//   32       the video output format index (0 to 10, also the aspect-ratio
//            index of the ratio windows): video-output utilities, OSD manager
//   36       the TV system: video-output utilities
//   123      the video output flag: video-output utilities
//   485-491  the stored picture position and size: scaler
//   504      the HDMI option (1: act): scaler zoom on an HDMI source
#define SETUP_CLASS_SLOTS(OPEN, RECT, OP)                                                                    \
    OPEN(2) OPEN(3) OPEN(4) OPEN(5) OPEN(6) OPEN(7) OPEN(8) OPEN(9) OPEN(10)                            \
    RECT(11)                                                                                            \
    OP(12, int, GetOsdLanguage, ())                                                                     \
    OP(13, void, SetOsdLanguage, (int language))                                                        \
    OPEN(14) OPEN(15) OPEN(16) OPEN(17) OPEN(18) OPEN(19) OPEN(20) OPEN(21) OPEN(22) OPEN(23)           \
    OPEN(24) OPEN(25) OPEN(26) OPEN(27) OPEN(28) OPEN(29) OPEN(30) OPEN(31)                             \
    OP(32, int, GetVideoOutputIndex, ())                                                                \
    OPEN(33) OPEN(34) OPEN(35)                                                                          \
    OP(36, SETUP_TV_SYSTEM, GetTvSystemSetting, ())                                                     \
    OPEN(37) OPEN(38) OPEN(39) OPEN(40) OPEN(41) OPEN(42) OPEN(43) OPEN(44) OPEN(45) OPEN(46)           \
    OPEN(47) OPEN(48) OPEN(49) OPEN(50) OPEN(51) OPEN(52) OPEN(53) OPEN(54) OPEN(55) OPEN(56)           \
    OPEN(57) OPEN(58) OPEN(59) OPEN(60) OPEN(61) OPEN(62) OPEN(63) OPEN(64) OPEN(65) OPEN(66)           \
    OPEN(67) OPEN(68) OPEN(69) OPEN(70) OPEN(71) OPEN(72) OPEN(73) OPEN(74) OPEN(75) OPEN(76)           \
    OPEN(77) OPEN(78) OPEN(79) OPEN(80) OPEN(81) OPEN(82) OPEN(83) OPEN(84) OPEN(85) OPEN(86)           \
    OPEN(87) OPEN(88) OPEN(89) OPEN(90) OPEN(91) OPEN(92) OPEN(93) OPEN(94) OPEN(95) OPEN(96)           \
    OPEN(97) OPEN(98) OPEN(99) OPEN(100) OPEN(101) OPEN(102) OPEN(103) OPEN(104) OPEN(105) OPEN(106)    \
    OPEN(107) OPEN(108) OPEN(109) OPEN(110) OPEN(111) OPEN(112) OPEN(113) OPEN(114) OPEN(115) OPEN(116) \
    OPEN(117) OPEN(118) OPEN(119) OPEN(120) OPEN(121) OPEN(122)                                         \
    OP(123, int, GetVideoOutputFlag, ())                                                                \
    OPEN(124) OPEN(125) OPEN(126) OPEN(127) OPEN(128) OPEN(129) OPEN(130) OPEN(131) OPEN(132) OPEN(133) \
    OPEN(134) OPEN(135) OPEN(136) OPEN(137) OPEN(138) OPEN(139) OPEN(140) OPEN(141) OPEN(142) OPEN(143) \
    OPEN(144) OPEN(145) OPEN(146) OPEN(147) OPEN(148) OPEN(149) OPEN(150) OPEN(151) OPEN(152) OPEN(153) \
    OPEN(154) OPEN(155) OPEN(156) OPEN(157) OPEN(158) OPEN(159) OPEN(160) OPEN(161) OPEN(162) OPEN(163) \
    OPEN(164) OPEN(165) OPEN(166) OPEN(167) OPEN(168) OPEN(169) OPEN(170) OPEN(171) OPEN(172) OPEN(173) \
    OPEN(174) OPEN(175) OPEN(176) OPEN(177) OPEN(178) OPEN(179) OPEN(180) OPEN(181) OPEN(182) OPEN(183) \
    OPEN(184) OPEN(185) OPEN(186) OPEN(187) OPEN(188) OPEN(189) OPEN(190) OPEN(191) OPEN(192) OPEN(193) \
    OPEN(194) OPEN(195) OPEN(196) OPEN(197) OPEN(198) OPEN(199) OPEN(200) OPEN(201) OPEN(202) OPEN(203) \
    OPEN(204) OPEN(205) OPEN(206) OPEN(207) OPEN(208) OPEN(209) OPEN(210) OPEN(211) OPEN(212) OPEN(213) \
    OPEN(214) OPEN(215) OPEN(216) OPEN(217) OPEN(218) OPEN(219) OPEN(220) OPEN(221) OPEN(222) OPEN(223) \
    OPEN(224) OPEN(225) OPEN(226) OPEN(227) OPEN(228) OPEN(229) OPEN(230) OPEN(231) OPEN(232) OPEN(233) \
    OPEN(234) OPEN(235) OPEN(236) OPEN(237) OPEN(238) OPEN(239) OPEN(240) OPEN(241) OPEN(242) OPEN(243) \
    OPEN(244) OPEN(245) OPEN(246) OPEN(247) OPEN(248) OPEN(249) OPEN(250) OPEN(251) OPEN(252) OPEN(253) \
    OPEN(254) OPEN(255) OPEN(256) OPEN(257) OPEN(258) OPEN(259) OPEN(260) OPEN(261) OPEN(262) OPEN(263) \
    OPEN(264) OPEN(265) OPEN(266) OPEN(267) OPEN(268) OPEN(269) OPEN(270) OPEN(271) OPEN(272) OPEN(273) \
    OPEN(274) OPEN(275) OPEN(276) OPEN(277) OPEN(278) OPEN(279) OPEN(280) OPEN(281) OPEN(282) OPEN(283) \
    OPEN(284) OPEN(285) OPEN(286) OPEN(287) OPEN(288) OPEN(289) OPEN(290) OPEN(291) OPEN(292) OPEN(293) \
    OPEN(294) OPEN(295) OPEN(296) OPEN(297) OPEN(298) OPEN(299) OPEN(300) OPEN(301) OPEN(302) OPEN(303) \
    OPEN(304) OPEN(305) OPEN(306) OPEN(307) OPEN(308) OPEN(309) OPEN(310) OPEN(311) OPEN(312) OPEN(313) \
    OPEN(314) OPEN(315) OPEN(316) OPEN(317) OPEN(318) OPEN(319) OPEN(320) OPEN(321) OPEN(322) OPEN(323) \
    OPEN(324) OPEN(325) OPEN(326) OPEN(327) OPEN(328) OPEN(329) OPEN(330) OPEN(331) OPEN(332) OPEN(333) \
    OPEN(334) OPEN(335) OPEN(336) OPEN(337) OPEN(338) OPEN(339) OPEN(340) OPEN(341) OPEN(342) OPEN(343) \
    OPEN(344) OPEN(345) OPEN(346) OPEN(347) OPEN(348) OPEN(349) OPEN(350) OPEN(351) OPEN(352) OPEN(353) \
    OPEN(354) OPEN(355) OPEN(356) OPEN(357) OPEN(358) OPEN(359) OPEN(360) OPEN(361) OPEN(362) OPEN(363) \
    OPEN(364) OPEN(365) OPEN(366) OPEN(367) OPEN(368) OPEN(369) OPEN(370) OPEN(371) OPEN(372) OPEN(373) \
    OPEN(374) OPEN(375) OPEN(376) OPEN(377) OPEN(378) OPEN(379) OPEN(380) OPEN(381) OPEN(382) OPEN(383) \
    OPEN(384) OPEN(385) OPEN(386) OPEN(387) OPEN(388) OPEN(389) OPEN(390) OPEN(391) OPEN(392) OPEN(393) \
    OPEN(394) OPEN(395) OPEN(396) OPEN(397) OPEN(398) OPEN(399) OPEN(400) OPEN(401) OPEN(402) OPEN(403) \
    OPEN(404) OPEN(405) OPEN(406) OPEN(407) OPEN(408) OPEN(409) OPEN(410) OPEN(411) OPEN(412) OPEN(413) \
    OPEN(414) OPEN(415) OPEN(416) OPEN(417) OPEN(418) OPEN(419) OPEN(420) OPEN(421) OPEN(422) OPEN(423) \
    OPEN(424) OPEN(425) OPEN(426) OPEN(427) OPEN(428) OPEN(429) OPEN(430) OPEN(431) OPEN(432) OPEN(433) \
    OPEN(434) OPEN(435) OPEN(436) OPEN(437) OPEN(438) OPEN(439) OPEN(440) OPEN(441) OPEN(442) OPEN(443) \
    OPEN(444) OPEN(445) OPEN(446) OPEN(447) OPEN(448) OPEN(449) OPEN(450) OPEN(451) OPEN(452) OPEN(453) \
    OPEN(454) OPEN(455) OPEN(456) OPEN(457) OPEN(458) OPEN(459) OPEN(460) OPEN(461) OPEN(462) OPEN(463) \
    OPEN(464) OPEN(465) OPEN(466) OPEN(467) OPEN(468) OPEN(469) OPEN(470) OPEN(471) OPEN(472) OPEN(473) \
    OPEN(474) OPEN(475) OPEN(476) OPEN(477) OPEN(478) OPEN(479) OPEN(480) OPEN(481) OPEN(482) OPEN(483) \
    OPEN(484)                                                                                           \
    OP(485, int, GetPictureHPosition, ())                                                               \
    OPEN(486)                                                                                           \
    OP(487, int, GetPictureVPosition, ())                                                               \
    OP(488, void, SetPictureHSize, (int size))                                                          \
    OP(489, int, GetPictureHSize, ())                                                                   \
    OP(490, void, SetPictureVSize, (int size))                                                          \
    OP(491, int, GetPictureVSize, ())                                                                   \
    OPEN(492) OPEN(493) OPEN(494) OPEN(495) OPEN(496) OPEN(497) OPEN(498) OPEN(499) OPEN(500) OPEN(501) \
    OPEN(502) OPEN(503)                                                                                 \
    OP(504, int, GetHdmiOption, ())                                                                     \
    OPEN(505)

// Rectangles of GetDefaultRect, one per video output format index: indexes 0
// to 7 give {0, 0, 720, 480}, the rest of the table and any index outside it
// {0, 0, 0, 0}.
constexpr int kSetupDefaultRects = 11;
inline constexpr SetupRect kSetupDefaultRectTable[kSetupDefaultRects] = {
    {0, 0, 720, 480}, {0, 0, 720, 480}, {0, 0, 720, 480}, {0, 0, 720, 480}, {0, 0, 720, 480}, {0, 0, 720, 480},
    {0, 0, 720, 480}, {0, 0, 720, 480}, {0, 0, 0, 0},     {0, 0, 0, 0},     {0, 0, 0, 0},
};

constexpr SetupRect SetupDefaultRect(int index)
{
    return index >= 0 && index < kSetupDefaultRects ? kSetupDefaultRectTable[index] : SetupRect{0, 0, 0, 0};
}

class SetupClass {
public:
    // Defined here, like slot 11, so that a settings store of the host
    // application needs nothing but this header.
    SetupClass() = default;
    virtual ~SetupClass() = default;

#define SETUP_DECLARE_OPEN(n) virtual int Slot##n() = 0;
#define SETUP_DECLARE_RECT(n) \
    virtual SetupRect GetDefaultRect(int index) { return SetupDefaultRect(index); }
#define SETUP_DECLARE_OP(n, result, name, parameters) virtual result name parameters = 0;
    SETUP_CLASS_SLOTS(SETUP_DECLARE_OPEN, SETUP_DECLARE_RECT, SETUP_DECLARE_OP)
#undef SETUP_DECLARE_OPEN
#undef SETUP_DECLARE_RECT
#undef SETUP_DECLARE_OP

    // The process-wide object: null until the host application installs
    // one (the video-output utilities keep the pointer).
    static SetupClass* GetInstance();
    static void SetInstance(SetupClass* instance);
};

// Slot numbers of the operations the interface names.
enum class SetupSlot : int {
#define SETUP_ENUM_OPEN(n)
#define SETUP_ENUM_RECT(n) GetDefaultRect = n,
#define SETUP_ENUM_OP(n, result, name, parameters) name = n,
    SETUP_CLASS_SLOTS(SETUP_ENUM_OPEN, SETUP_ENUM_RECT, SETUP_ENUM_OP)
#undef SETUP_ENUM_OPEN
#undef SETUP_ENUM_RECT
#undef SETUP_ENUM_OP
};

// The slot list, checked: 506 slots with the destructors, each entry at its
// number.
namespace setup_slots {

#define SETUP_NUMBER(n, ...) n,
constexpr int kListed[] = {SETUP_CLASS_SLOTS(SETUP_NUMBER, SETUP_NUMBER, SETUP_NUMBER)};
#undef SETUP_NUMBER

constexpr int kDestructorSlots = 2;
constexpr int kCount = kDestructorSlots + int(sizeof kListed / sizeof kListed[0]);

constexpr bool InOrder()
{
    for (int i = 0; i < int(sizeof kListed / sizeof kListed[0]); ++i)
        if (kListed[i] != kDestructorSlots + i)
            return false;
    return true;
}

}  // namespace setup_slots

constexpr int kSetupClassSlots = setup_slots::kCount;
static_assert(kSetupClassSlots == 506, "the settings interface has 506 virtual slots");
static_assert(setup_slots::InOrder(), "every listed slot stands at its number");
