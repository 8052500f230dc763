// The sizes and offsets of the public records that a C and a C++ compiler
// must agree on, as one list both languages expand.
#define HEADER_LAYOUT                                                                                          \
    sizeof(_od_control), offsetof(_od_control, baud), offsetof(_od_control, user_name),                       \
        offsetof(_od_control, ra_menustack), offsetof(_od_control, od_before_exit),                           \
        offsetof(_od_control, od_help_text), offsetof(_od_control, od_info_type),                             \
        offsetof(_od_control, caller_sex), offsetof(_od_control, key_lesstime), sizeof(user_rec),             \
        offsetof(user_rec, num_calls), offsetof(user_rec, handle), offsetof(user_rec, extra_space),           \
        sizeof(config_address), sizeof(config), offsetof(config, config_path), offsetof(config, config_type), \
        sizeof(od_callback)
