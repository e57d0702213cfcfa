// The device set-ups of the device-list tests, each as oskelo-devsim arguments with the exact
// device list that operation 16 must answer for it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace oskelo::testing {

// Rows are filled by position, so the order of these fields is part of the table: a field put
// between them would shift the values in the rows. The two text fields point at string literals,
// which live as long as the program, so a copied row stays valid.
struct DeviceSetup {
  // GoogleTest accepts only letters, digits and underscores in the name of a parameterised test
  // and refuses duplicates. The rows keep to both, so the name can serve there as it stands.
  const char* name;
  // An option and its value are two elements, as a shell would split them. Repeating --device
  // connects a further device, and an empty list connects none.
  std::vector<std::string> args;  // oskelo-devsim arguments after --socket
  // The text has no spaces and its keys stand in alphabetical order: dfu, kind, midi. An answer
  // without entries is written as [].
  const char* devices;            // the expected "devices" array, as printed
};
// The test's name already says which set-up it is; this keeps its bytes out of the log.
inline void PrintTo(const DeviceSetup& s, std::ostream* os) { *os << s.name; }

// The rows fix the order of the answer and its limits: one entry for the DFU family, then the hub
// models, then one kt730. A hub in DFU mode does not tell its model, so pirodaxe:dfu and
// ruveta:dfu give the same three entries, while a runtime hub beside it narrows them to one with
// both flags true. The longest answer therefore has 1 + 3 + 1 = 5 entries.
inline const std::vector<DeviceSetup>& device_list_setups() {
  // A function-local static is built on the first call, so the table is ready even when a test
  // suite asks for it during static initialisation. As the function is inline, the table is one
  // object for the whole program.
  static const std::vector<DeviceSetup> kSetups{
      {"nothing_connected", {}, "[]"},
      {"dfu_family_in_dfu_mode_answers_model_3", {"--device", "fantur:dfu"},
       R"([{"dfu":true,"kind":"fantur","midi":false}])"},
      {"midi_kind_wins_over_the_usb_model", {"--device", "fantur:dfu", "--device", "darnok:runtime"},
       R"([{"dfu":true,"kind":"darnok","midi":true}])"},
      {"model_query_stalls_gives_hestromid",
       {"--device", "belsim:dfu", "--fault", "model-query-pipe"},
       R"([{"dfu":true,"kind":"hestromid","midi":false}])"},
      {"model_number_outside_1_to_4_gives_hestromid", {"--device", "hestromid:dfu"},
       R"([{"dfu":true,"kind":"hestromid","midi":false}])"},
      {"short_model_answer_gives_hestromid", {"--device", "darnok:dfu", "--fault", "short-answer"},
       R"([{"dfu":true,"kind":"hestromid","midi":false}])"},
      {"access_refused_open_moves_to_the_next_device",
       {"--device", "darnok:dfu", "--fault", "usb-open-access", "--device", "fantur:dfu"},
       R"([{"dfu":true,"kind":"fantur","midi":false}])"},
      {"not_found_open_moves_to_the_next_device",
       {"--device", "darnok:dfu", "--fault", "usb-open-not-found", "--device", "gormel:dfu"},
       R"([{"dfu":true,"kind":"gormel","midi":false}])"},
      {"unreadable_configuration_is_no_dfu_device",
       {"--device", "darnok:dfu", "--fault", "usb-config-unreadable"}, "[]"},
      {"unreadable_descriptor_is_skipped",
       {"--device", "darnok:dfu", "--fault", "usb-descriptor-unreadable"}, "[]"},
      {"dfu_family_over_midi_only", {"--device", "gormel:runtime"},
       R"([{"dfu":false,"kind":"gormel","midi":true}])"},
      {"best_scoring_dfu_family_port_wins",
       {"--device", "darnok:runtime", "--device", "belsim:runtime"},
       R"([{"dfu":false,"kind":"belsim","midi":true}])"},
      {"hub_family_in_dfu_mode_gives_three_entries", {"--device", "pirodaxe:dfu"},
       R"([{"dfu":true,"kind":"pirodaxe","midi":false},{"dfu":true,"kind":"ruveta","midi":false},{"dfu":true,"kind":"tolbarvenna","midi":false}])"},
      {"hub_runtime_product_0x1302_is_ruveta", {"--device", "ruveta:runtime"},
       R"([{"dfu":false,"kind":"ruveta","midi":true}])"},
      {"hub_runtime_product_0x1303_is_tolbarvenna", {"--device", "tolbarvenna:runtime"},
       R"([{"dfu":false,"kind":"tolbarvenna","midi":true}])"},
      {"hub_runtime_and_dfu_mode_together", {"--device", "pirodaxe:runtime", "--device", "pirodaxe:dfu"},
       R"([{"dfu":true,"kind":"pirodaxe","midi":true}])"},
      {"hub_with_bluetooth_ports_only_is_not_reachable", {"--device", "pirodaxe:bluetooth"}, "[]"},
      {"hub_bluetooth_only_with_a_dfu_mode_device",
       {"--device", "pirodaxe:bluetooth", "--device", "ruveta:dfu"},
       R"([{"dfu":true,"kind":"pirodaxe","midi":false},{"dfu":true,"kind":"ruveta","midi":false},{"dfu":true,"kind":"tolbarvenna","midi":false}])"},
      {"other_product_id_unreadable_string_no_model_port_gives_pirodaxe",
       {"--device", "pirodaxe:other,address=41", "--fault", "product-string-unreadable"},
       R"([{"dfu":false,"kind":"pirodaxe","midi":true}])"},
      {"other_product_id_classified_by_its_product_string",
       {"--device", "pirodaxe:other,address=42,product=Ruveta Max"},
       R"([{"dfu":false,"kind":"ruveta","midi":true}])"},
      {"other_product_id_classified_by_its_port_name",
       {"--device", "pirodaxe:other,address=43,product=Box,port=Tolbar Venna QJ Hub"},
       R"([{"dfu":false,"kind":"tolbarvenna","midi":true}])"},
      {"hub_ports_with_unreadable_names_are_not_reachable",
       {"--device", "pirodaxe:runtime", "--fault", "midi-names-unreadable"}, "[]"},
      {"two_kt730_output_ports_give_one_entry", {"--device", "kt730"},
       R"([{"dfu":false,"kind":"kt730","midi":true}])"},
      {"two_kt730_devices_give_one_entry", {"--device", "kt730", "--device", "kt730"},
       R"([{"dfu":false,"kind":"kt730","midi":true}])"},
      {"bluetooth_ports_are_no_devices", {"--device", "bluetooth"}, "[]"},
      {"all_groups_together_in_group_order",
       {"--device", "kt730", "--device", "pirodaxe:runtime", "--device", "darnok:runtime"},
       R"([{"dfu":false,"kind":"darnok","midi":true},{"dfu":false,"kind":"pirodaxe","midi":true},{"dfu":false,"kind":"kt730","midi":true}])"},
      {"five_entries_at_most",
       {"--device", "kt730", "--device", "pirodaxe:dfu", "--device", "darnok:runtime", "--device",
        "darnok:dfu"},
       R"([{"dfu":true,"kind":"darnok","midi":true},{"dfu":true,"kind":"pirodaxe","midi":false},{"dfu":true,"kind":"ruveta","midi":false},{"dfu":true,"kind":"tolbarvenna","midi":false},{"dfu":false,"kind":"kt730","midi":true}])"},
      {"failing_usb_list_leaves_the_midi_findings",
       {"--fault", "usb-list-fails", "--device", "darnok:runtime", "--device", "pirodaxe:runtime",
        "--device", "kt730"},
       R"([{"dfu":false,"kind":"darnok","midi":true},{"dfu":false,"kind":"kt730","midi":true}])"},
      {"failing_midi_lists_leave_the_usb_findings",
       {"--fault", "midi-list-fails", "--device", "fantur:dfu", "--device", "pirodaxe:runtime"},
       R"([{"dfu":true,"kind":"fantur","midi":false}])"},
  };
  return kSetups;
}

// Operation 3's answers.
struct ProbeSetup {
  const char* name;
  std::vector<std::string> args;
  // An object with two flags, not an array, and without a kind. midi is false in the four rows;
  // only dfu changes.
  const char* data;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// ProbeSetup.
inline void PrintTo(const ProbeSetup& s, std::ostream* os) { *os << s.name; }

// A device in DFU mode counts only when its configuration can be read, and a failing USB list is
// answered like an empty one: gormel:dfu gives true by itself and false under either fault.
inline const std::vector<ProbeSetup>& probe_setups() {
  static const std::vector<ProbeSetup> kSetups{
      {"no_dfu_family_device", {}, R"({"dfu":false,"midi":false})"},
      {"dfu_mode_device", {"--device", "gormel:dfu"}, R"({"dfu":true,"midi":false})"},
      {"dfu_mode_without_dfu_interface_readable",
       {"--device", "gormel:dfu", "--fault", "usb-config-unreadable"}, R"({"dfu":false,"midi":false})"},
      {"failing_usb_list", {"--fault", "usb-list-fails", "--device", "gormel:dfu"},
       R"({"dfu":false,"midi":false})"},
  };
  return kSetups;
}

}  // namespace oskelo::testing
